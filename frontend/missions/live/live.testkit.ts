// A Live Mode service over fakes for the tests: a desktop with a mail window and an editor, the
// real macro recorder, a post-state per window, a world model that knows the mail window, a
// verdict log, a macro library, a plain polish step, and a model that answers by kind of prompt.

import { type Actor, chordParts, textParts, type GatedInput, verdictOf } from "../../desktop/dispatchGate";
import { keysOf } from "../../desktop/actionParams";
import type { TargetIdentity } from "../../desktop/actionTargets";
import type { Clock, TimerApi } from "../../common/clock";
import type { DesktopSession } from "../../desktop/desktopSessions";
import type { ElementMatch } from "../../desktop/elementLocator";
import type { ActionResult } from "../../desktop/nativeActions";
import type { TrackedWindow } from "../../desktop/windowRegistry";
import { MacroRecorderService } from "../../macros/macroRecorderService";
import type { MacroInputEvent } from "../../macros/macroOsCapture";
import type { MacroRecording } from "../../macros/macroRecording";
import type { PostState, PostStateElement } from "../../plan/postState";
import type { VerdictLogEntry } from "../../plan/verdicts";
import type { WorldTimelineEntry } from "../../worldModel/worldState";
import { LiveModeService } from "./liveModeService";
import type { LivePolish, LivePolishOverrides, LivePolishResult } from "./livePorts";
import { LiveSessionStore } from "./liveSessionStore";
import { afterEach } from "vitest";
import { clearableTimers } from "../../testing/clearableTimers";

export const MAIL = "native_100";
export const EDITOR = "native_200";
export const CAPTURE = "win_300";
export const WORKSPACE_PAGE = "ws_page_1";

export type PromptKind = "decide" | "observe" | "verify" | "explain" | "guided" | "other";

export function promptKind(prompt: string): PromptKind {
  if (prompt.startsWith("You are Corvanthe Halyx Live Mode")) return "decide";
  if (prompt.startsWith("You are observing")) return "observe";
  if (prompt.startsWith("You are verifying")) return "verify";
  if (prompt.startsWith("A live desktop action failed")) return "explain";
  if (prompt.startsWith("You are watching a user")) return "guided";
  return "other";
}

type Reply = string | Error | ((prompt: string) => string);

/** Answers each kind of prompt from its own queue; the last reply of a kind repeats. */
export class ModelByKind {
  readonly calls: { kind: PromptKind; prompt: string; task: string; image?: string }[] = [];
  private readonly queues = new Map<PromptKind, Reply[]>();
  private readonly lastReply = new Map<PromptKind, Reply>();

  script(kind: PromptKind, ...replies: Reply[]): this {
    this.queues.set(kind, [...(this.queues.get(kind) ?? []), ...replies]);
    return this;
  }

  callsOf(kind: PromptKind) {
    return this.calls.filter((call) => call.kind === kind);
  }

  async generateContent(prompt: string, task: string, options?: { imageBase64?: string }): Promise<string> {
    const kind = promptKind(prompt);
    this.calls.push({ kind, prompt, task, image: options?.imageBase64 });
    const reply = this.queues.get(kind)?.shift() ?? this.lastReply.get(kind);
    if (reply !== undefined) this.lastReply.set(kind, reply);
    if (reply === undefined) throw new Error(`no ${kind} reply`);
    if (reply instanceof Error) throw reply;
    return typeof reply === "function" ? reply(prompt) : reply;
  }
}

export const decision = (action: Record<string, unknown> | null, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ intentSummary: "next", confidence: 0.9, assistantMessage: "On it.", action, ...extra });

const windowOf = (id: string, title: string, process: string, x: number): TrackedWindow => ({
  window_id: id,
  id,
  title,
  process_name: process,
  bounds: { x, y: 100, width: 800, height: 600 },
  is_visible: true,
  is_minimized: false,
  z_index: 1,
});

const sessionOf = (id: string, title: string, process: string, scope?: "environment"): DesktopSession => ({
  id: `s_${id}`,
  target_window_id: id,
  target_title: title,
  target_process: process,
  started_at: 1,
  last_action_at: null,
  action_count: 0,
  state: "active",
  ...(scope ? { scope } : {}),
});

export class FakeDesktop {
  windows: TrackedWindow[] = [
    windowOf(MAIL, "Inbox - Mail", "mail.exe", 0),
    windowOf(EDITOR, "Notes - Editor", "editor.exe", 900),
  ];
  virtual: TrackedWindow[] = [windowOf(CAPTURE, "Shared screen", "capture", 0)];
  sessions: DesktopSession[] = [
    sessionOf(MAIL, "Inbox - Mail", "mail.exe"),
    sessionOf(EDITOR, "Notes - Editor", "editor.exe"),
    sessionOf(CAPTURE, "Shared screen", "capture"),
    sessionOf(WORKSPACE_PAGE, "Workspace page", "workspace", "environment"),
  ];
  readonly executed: { action: string; params: Record<string, unknown> }[] = [];
  readonly focused: string[] = [];
  readonly probes: { hwnd: number; anchor: Record<string, unknown> }[] = [];
  /** Elements UI Automation finds, by name. */
  elements = new Map<string, ElementMatch>();
  screenshot: string | null = "iVBORpng";
  result: ActionResult = { success: true, timestamp: 0 };
  recorder: MacroRecorderService | null = null;
  /** What lies under any click point (undefined: no reading at all), and what holds the focus. */
  underPoint: TargetIdentity | null | undefined = undefined;
  focusedControl: TargetIdentity | null = { name: "Message", controlType: "edit" };
  /** Where the focus is once the dispatch has sent the keys before an activation key (a chord moves it). */
  focusAtDispatch: TargetIdentity | null | undefined = undefined;

  elementUnderClick = async (_windowId: string, params: Record<string, unknown>) =>
    this.underPoint === undefined
      ? null
      : { point: { x: Number(params.screenX ?? 0), y: Number(params.screenY ?? 0) }, element: this.underPoint };
  focusedElement = async () => this.focusedControl;

  getAllSessionsSync = () => this.sessions;
  getHostSessionsSync = () => this.sessions.filter((s) => s.scope !== "environment");
  getNativeWindowsSnapshot = () => this.windows;
  getVirtualWindows = () => this.virtual;
  setMacroRecordingActive = () => undefined;
  focusWindow = async (id: string) => void this.focused.push(id);
  captureWindowFrameBase64Png = async () => this.screenshot;
  resolveElementAnchor = async (hwnd: number, anchor: Record<string, unknown>) => {
    this.probes.push({ hwnd, anchor });
    return this.elements.get(String(anchor.name)) ?? null;
  };

  private dispatchFocus(): TargetIdentity | null {
    return this.focusAtDispatch === undefined ? this.focusedControl : this.focusAtDispatch;
  }

  /** Refusals of the dispatch gate, in order. */
  readonly refusals: string[] = [];

  /**
   * As the real service does, a successful action reaches the recorder; the gate is asked about
   * the element under a click and the focus under each activation key or typed line break.
   */
  executeAction = async (action: string, params: Record<string, unknown>, actor: Actor) => {
    const windowId = String(params.windowId ?? "");
    const inputs: GatedInput[] = [];
    if (action === "click" && this.underPoint !== undefined)
      inputs.push({
        kind: "click",
        windowId,
        point: { x: Number(params.screenX ?? 0), y: Number(params.screenY ?? 0) },
        element: this.underPoint,
      });
    if (action === "keys")
      for (const part of chordParts(keysOf(params.keys)))
        if (part.activation !== null)
          inputs.push({
            kind: "activation",
            windowId,
            via: "keys",
            key: part.activation,
            focused: this.dispatchFocus(),
          });
    if (action === "type")
      for (const part of textParts(String(params.text ?? "")))
        if (part.breaks)
          inputs.push({ kind: "activation", windowId, via: "text", key: "enter", focused: this.dispatchFocus() });
    if (actor.kind !== "user")
      for (const input of inputs) {
        const verdict = await verdictOf(actor.gate(input));
        if (!verdict.proceed) {
          this.refusals.push(verdict.message);
          return { success: false, message: verdict.message, timestamp: 0, failureReason: "policy" as const };
        }
      }
    this.executed.push({ action, params: structuredClone(params) });
    if (this.result.success) {
      const bounds = this.windows.find((w) => w.id === windowId)?.bounds;
      this.recorder?.recordEvent(action, windowId, params, bounds);
    }
    return this.result;
  };
}

export function postStateOf(windowId: string, extra: Partial<PostState> = {}): PostState {
  return {
    foreground: { windowId, fingerprint: "mail.exe|Inbox - Mail", title: "Inbox - Mail", processName: "mail.exe" },
    appeared: [],
    disappeared: [],
    capturedAt: 0,
    captureLatencyMs: 1,
    partial: false,
    ...extra,
  };
}

/** An edit control as the post-state reads it. */
export function fieldElement(
  automationId: string,
  name: string,
  value: string | null,
  extra: Partial<PostStateElement> = {},
): PostStateElement {
  return {
    identity: {
      automationId,
      name,
      controlType: "edit",
      className: null,
      frameworkId: null,
      ancestorPath: [],
      bounds: null,
    },
    enabled: true,
    visible: true,
    value,
    isPassword: false,
    ...extra,
  };
}

/** Polish that keeps every step as it is: the review's lineage is one to one. */
export class PlainPolish implements LivePolish {
  readonly calls: { name: string; transcript: string; overrides: LivePolishOverrides }[] = [];
  polish(
    recording: MacroRecording,
    name: string,
    transcript: string,
    overrides: LivePolishOverrides,
  ): LivePolishResult {
    this.calls.push({ name, transcript, overrides });
    const steps = recording.steps.map((step, i) => ({ ...structuredClone(step), seq: i + 1 }));
    return {
      recording: { ...structuredClone(recording), displayName: name, source: "live", steps },
      summary: `${steps.length} runnable steps`,
      removedSteps: 0,
      mergedSteps: 0,
      inferredRoles: [],
      risks: [],
      stepLineage: new Map(recording.steps.map((step, i) => [i + 1, { originalSeq: step.seq, mergedFrom: 1 }])),
    };
  }
}

export class ManualClock implements Clock {
  constructor(public t = 1_000_000) {}
  now = () => this.t;
}

export function memoryStorage(): Storage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (key) => data.get(key) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (key) => void data.delete(key),
    setItem: (key, value) => void data.set(key, value),
  };
}

export interface LiveKit {
  service: LiveModeService;
  store: LiveSessionStore;
  desktop: FakeDesktop;
  recorder: MacroRecorderService;
  model: ModelByKind;
  clock: ManualClock;
  timers: TimerApi;
  storage: ReturnType<typeof memoryStorage>;
  postStates: Map<string, PostState>;
  verdicts: VerdictLogEntry[];
  timeline: WorldTimelineEntry[];
  learned: { locationId: string; elements: unknown[] }[];
  saved: MacroRecording[];
  discardedMedia: string[];
  polish: PlainPolish;
  captureStarts: string[][];
  /** The user's own input in a window, as the native capture reports it. */
  userInput(event: MacroInputEvent): void;
  /** The current session; fails the test when there is none. */
  session(): NonNullable<ReturnType<LiveModeService["getState"]>["session"]>;
  texts(): string[];
}

// The kits' own timers: what a test's kit left armed (a settle wait, a polish deadline) is cleared
// as the test ends, in every file that builds kits.
const kitTimers = clearableTimers();
afterEach(() => kitTimers.clearAll());

export function liveKit(options: { timers?: TimerApi } = {}): LiveKit {
  const clock = new ManualClock();
  const timers: TimerApi = options.timers ?? kitTimers;
  const desktop = new FakeDesktop();
  const captureStarts: string[][] = [];
  const learned: LiveKit["learned"] = [];
  const recorder = new MacroRecorderService({
    desktop,
    world: {
      getAnchorForNativeWindowId: () => ({ confidence: "low" }) as never,
      getAnchorForFingerprint: () => ({ confidence: "low" }) as never,
      recordLocationElements: () => undefined,
    },
    media: { captureStepThumbnail: async () => null },
    osCapture: {
      startMacroOsCapture: async (ids) => void captureStarts.push([...ids]),
      stopMacroOsCapture: async () => undefined,
    },
    clock,
    newId: () => "rec_live",
  });
  desktop.recorder = recorder;
  const storage = memoryStorage();
  const store = new LiveSessionStore({ storage: () => storage, timers });
  const model = new ModelByKind();
  const postStates = new Map<string, PostState>();
  const verdicts: VerdictLogEntry[] = [];
  const timeline: WorldTimelineEntry[] = [];
  const saved: MacroRecording[] = [];
  const discardedMedia: string[] = [];
  const polish = new PlainPolish();
  let counter = 0;
  const service = new LiveModeService({
    desktop,
    recorder,
    postState: {
      snapshotPreStep: async () => undefined,
      capture: async (windowId) => postStates.get(windowId) ?? null,
    },
    world: {
      ensureLoaded: async () => undefined,
      findLocationByLastNativeWindowId: (id) =>
        id === MAIL
          ? {
              id: "loc_mail",
              fingerprint: "mail.exe|Inbox - Mail",
              displayName: "Mail",
              lastNativeWindowId: MAIL,
              lastSeenAt: 1,
              tags: [],
              scope: "host",
            }
          : undefined,
      appendTimeline: (entry) => void timeline.push(entry),
      recordLocationElements: (locationId, elements) => void learned.push({ locationId, elements }),
    },
    verdictLog: { append: (entry) => void verdicts.push(entry) },
    model,
    macros: {
      saveRecording: (recording) => void saved.push(structuredClone(recording)),
      discardUnsavedMedia: (recordingId) => void discardedMedia.push(recordingId),
    },
    polish,
    store,
    clock,
    timers,
    random: () => (counter++ % 1000) / 1000,
    localDateTime: () => "16/12/2026, 08:00:00",
  });
  return {
    service,
    store,
    desktop,
    recorder,
    model,
    clock,
    timers,
    storage,
    postStates,
    verdicts,
    timeline,
    learned,
    saved,
    discardedMedia,
    polish,
    captureStarts,
    userInput: (event) => recorder.recordOsEvent(event),
    session: () => {
      const session = service.getState().session;
      if (!session) throw new Error("no live session");
      return session;
    },
    texts: () => service.getState().session?.messages.map((m) => m.content) ?? [],
  };
}
