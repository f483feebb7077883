// Plan actions on the chosen window: one table by step kind (navigate, wait, the command kinds,
// then the window's own actions), and one by native action (focus, click, type, keys, scroll,
// move), each with the settle wait it gives the window afterwards.

import { errorText } from "../common/errorText";
import { INPUT_ACTIONS } from "../plan/actionVocabulary";
import { type RunWaitService, formatWaitDuration, waitDurationMs } from "../plan/runWaitService";
import {
  type Params,
  extractTextTarget,
  isBrowserProcess,
  keysOf,
  maskSecretText,
  navigationUrl,
  normalizeActionName,
  resolveStepAction,
  typedTextOf,
} from "./actionParams";
import { elementAtPoint, focusedElement } from "./actionTargets";
import type { BrowserPageAccess } from "./browserPageAccess";
import type { DesktopDoor } from "./desktopDoor";
import type { DesktopSessions } from "./desktopSessions";
import { chordParts, textParts, type DispatchGate, type DispatchOptions, type GatedInput } from "./dispatchGate";
import type { ElementLocator } from "./elementLocator";
import type { Bounds, WindowRegistry } from "./windowRegistry";

export interface ActionResult {
  success: boolean;
  message?: string;
  timestamp: number;
  failureReason?: "resolution" | "policy";
  meta?: { elementResolved: true; elementMethod: string };
}

export interface MacroRecorderSink {
  recordEvent(kind: string, windowId: string, params: Params, bounds: Bounds | undefined): void;
}

export interface PreStepSnapshot {
  snapshotPreStep(): Promise<void>;
}

export const MACRO_ELEMENT_ANCHOR_KEY = "__elementAnchor";

/** How long the window gets after an action before the next one reaches it. */
export const FOCUS_SETTLE_MS = 200;
export const CLICK_SETTLE_MS = 120;
/** After the click that puts the caret into a type step's target field. */
export const FIELD_FOCUS_SETTLE_MS = 150;
export const TYPE_SETTLE_MS = 80;
export const KEYS_SETTLE_MS = 120;
export const SCROLL_SETTLE_MS = 80;
/** Before an action no handler takes is refused, so a loop of them cannot spin. */
export const UNHANDLED_ACTION_DELAY_MS = 400;
const DEFAULT_SCROLL_DELTA = 3;

const SCREEN_CAPTURE_INPUT_REFUSAL =
  'Screen-capture (win_*) mirrors the screen only — it cannot receive real mouse/keyboard. Click **OS** in Desktop Control, select the real browser row (id starts with native_), click **Track**. "Capture" alone is not enough for clicks/typing even if you see the right page.';

export function actionFailure(
  message: string,
  timestamp: number,
  reason: boolean | "resolution" | "policy" = false,
): ActionResult {
  const result: ActionResult = { success: false, message, timestamp };
  if (reason === true || reason === "resolution") result.failureReason = "resolution";
  else if (reason === "policy") result.failureReason = "policy";
  return result;
}

export interface NativeActionsDeps {
  door: DesktopDoor;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  runWait: Pick<RunWaitService, "hold">;
  log?: (level: "info" | "warn", message: string) => void;
  preStep?: PreStepSnapshot;
  windows: WindowRegistry;
  sessions: DesktopSessions;
  locator: ElementLocator;
  pages: BrowserPageAccess;
}

/** One native action on a window with a handle. */
interface NativeCall {
  id: string;
  hwnd: number;
  params: Params;
  /** Judges each input that can press something, just before it goes out; none on the user's own roads. */
  gate?: DispatchGate;
}

type NativeKind = "focus" | "click" | "type" | "keys" | "scroll" | "move";
type StepKind = "navigate" | "wait" | "code" | "shell" | "exec";

const isNativeKind = (kind: string): kind is NativeKind => Object.hasOwn(NATIVE_KINDS, kind);
const isStepKind = (kind: string): kind is StepKind => Object.hasOwn(STEP_KINDS, kind);

const NATIVE_KINDS: Record<NativeKind, true> = {
  focus: true,
  click: true,
  type: true,
  keys: true,
  scroll: true,
  move: true,
};
const STEP_KINDS: Record<StepKind, true> = { navigate: true, wait: true, code: true, shell: true, exec: true };

export class NativeActions {
  private macroRecording = false;
  private recorder: MacroRecorderSink | null = null;
  private lastTarget: string | null = null;

  private readonly stepActions: Record<StepKind, (params: Params) => Promise<ActionResult>> = {
    navigate: (params) => this.navigate(params),
    wait: (params) => this.wait(params),
    code: (params) => this.shell(params),
    shell: (params) => this.shell(params),
    exec: (params) => this.shell(params),
  };

  private readonly nativeActions: Record<NativeKind, (call: NativeCall) => Promise<ActionResult>> = {
    focus: ({ id }) => this.focus(id),
    click: (call) => this.click(call),
    type: (call) => this.type(call),
    keys: (call) => this.keys(call),
    scroll: async ({ hwnd, params }) => {
      const raw = Number(params.delta ?? params.scroll ?? params.amount ?? DEFAULT_SCROLL_DELTA);
      const delta = Number.isFinite(raw) ? Math.trunc(raw) : DEFAULT_SCROLL_DELTA;
      await this.deps.door.invoke("scroll_native", { hwnd, delta });
      await this.deps.sleep(SCROLL_SETTLE_MS);
      return { success: true, message: `scroll ${delta}`, timestamp: this.deps.now() };
    },
    move: async () =>
      actionFailure("move is not implemented yet — use click at target coordinates instead.", this.deps.now()),
  };

  constructor(private readonly deps: NativeActionsDeps) {}

  setMacroRecordingActive(active: boolean): void {
    this.macroRecording = active;
  }

  setMacroRecorderSink(sink: MacroRecorderSink | null): void {
    this.recorder = sink;
  }

  async executeAction(action: string, params: Params = {}, options: DispatchOptions = {}): Promise<ActionResult> {
    const name = normalizeActionName(action);
    if (name !== "wait") void this.deps.preStep?.snapshotPreStep().catch(() => {});
    if (isStepKind(name)) return this.stepActions[name](params);
    const resolved = resolveStepAction(name, params);
    const result = await this.requestAction(resolved, options);
    if (result.success) this.notifyRecorder(resolved.action, this.lastTarget, resolved.params);
    return result;
  }

  async requestAction(
    { action, params = {} }: { action: string; params?: Params },
    { gate }: DispatchOptions = {},
  ): Promise<ActionResult> {
    const { sessions, windows, door, now } = this.deps;
    const kind = normalizeActionName(action);
    const input = INPUT_ACTIONS.has(kind);
    let id = typeof params.windowId === "string" && params.windowId ? params.windowId : null;
    if (id !== null && input && id.startsWith("win_")) id = sessions.getBestNativeSessionWindowId() ?? id;
    if (id !== null && !sessions.has(id)) return actionFailure(`No active session for window ${id}`, now(), true);
    id ??= sessions.pickActiveTargetWindowId(input);
    if (id === null) return actionFailure("No active desktop control session", now(), true);
    this.lastTarget = id;
    sessions.noteAction(id);
    if (id.startsWith("win_") && input) return actionFailure(SCREEN_CAPTURE_INPUT_REFUSAL, now(), true);
    const hwnd = windows.handleOf(id);
    if (hwnd !== null) {
      if (!door.isShell())
        return actionFailure(
          "Native desktop actions only work in the Corvanthe Halyx desktop app (.exe), not in a browser dev session.",
          now(),
        );
      if (isNativeKind(kind)) {
        try {
          return await this.nativeActions[kind]({ id, hwnd, params, ...(gate ? { gate } : {}) });
        } catch (error) {
          return actionFailure(errorText(error), now());
        }
      }
      if (input || kind === "mouse_down" || kind === "mouse_up")
        return actionFailure(`Native step "${kind}" did not run (internal routing).`, now());
    }
    if (kind === "focus") return this.focus(id);
    await this.deps.sleep(UNHANDLED_ACTION_DELAY_MS);
    return actionFailure(
      `No handler for action type "${kind}" on ${id}. Use click, type, keys, scroll, navigate, wait, or focus.`,
      now(),
    );
  }

  resolveTargetWindowId(params: Params): string | null {
    if (typeof params.windowId === "string" && this.deps.sessions.has(params.windowId)) return params.windowId;
    return this.deps.sessions.getBestNativeSessionWindowId();
  }

  // ---- native actions

  private async focus(id: string): Promise<ActionResult> {
    await this.deps.windows.focus(id);
    await this.deps.sleep(FOCUS_SETTLE_MS);
    return { success: true, message: `Focused ${id}`, timestamp: this.deps.now() };
  }

  private async click({ id, hwnd, params, gate }: NativeCall): Promise<ActionResult> {
    const now = this.deps.now;
    const window = this.deps.windows.find(id);
    if (!window) return actionFailure("Window not in list", now(), true);
    const found = await this.deps.locator.clickPoint(window, hwnd, params);
    if ("error" in found) return actionFailure(found.error, now(), found.resolution);
    const { point, method } = found;
    const refused = await this.judgeClick(gate, id, point);
    if (refused) return refused;
    if (this.macroRecording) {
      const anchor = await this.deps.locator.captureElementAt(point.x, point.y);
      if (anchor) params[MACRO_ELEMENT_ANCHOR_KEY] = anchor;
    }
    const button = typeof params.button === "string" ? params.button : "left";
    await this.deps.door.invoke("click_screen_native", { hwnd, screenX: point.x, screenY: point.y, button });
    // The recorder files the click at the point it used, however that was found (an anchor, a text).
    params.screenX = point.x;
    params.screenY = point.y;
    await this.deps.sleep(CLICK_SETTLE_MS);
    const result: ActionResult = {
      success: true,
      message: method ? `click ${method} (${point.x},${point.y})` : `click at (${point.x},${point.y})`,
      timestamp: now(),
    };
    if (method) result.meta = { elementResolved: true, elementMethod: method };
    return result;
  }

  private async type({ id, hwnd, params, gate }: NativeCall): Promise<ActionResult> {
    const { door, sleep, now } = this.deps;
    const text = typedTextOf(params);
    if (text === undefined) return actionFailure("type: missing text (use text, content, prompt, or message)", now());
    const target = extractTextTarget(params);
    let focused: string | null = null;
    if (target) {
      const match = await this.deps.locator.findElementByText(hwnd, target);
      // Where someone else acts, a target the tree cannot find clicks nothing and types nothing.
      if (!match && gate)
        return actionFailure(`type: target text "${target.text}" not found in the UI tree; nothing typed`, now(), true);
      if (match) {
        const refused = await this.judgeClick(gate, id, { x: match.screenX, y: match.screenY });
        if (refused) return refused;
        await door.invoke("click_screen_native", {
          hwnd,
          screenX: match.screenX,
          screenY: match.screenY,
          button: "left",
        });
        await sleep(FIELD_FOCUS_SETTLE_MS);
        focused = match.matchedName ?? target.text;
      }
    }
    for (const part of gate ? textParts(text) : [{ text, breaks: false }]) {
      if (part.breaks) {
        const refused = await this.judgeActivation(gate, id, "text", part.text.startsWith("\r") ? "return" : "enter");
        if (refused) return refused;
      }
      await door.invoke("type_text_native", { hwnd, text: part.text });
    }
    await sleep(TYPE_SETTLE_MS);
    return {
      success: true,
      message: `typed text${focused !== null ? ` (focused "${focused}" first)` : ""}`,
      timestamp: now(),
    };
  }

  private async keys({ id, hwnd, params, gate }: NativeCall): Promise<ActionResult> {
    const keys = keysOf(params.keys);
    if (!keys.length) return actionFailure("keys: missing keys[]", this.deps.now());
    // Where someone else acts, each activation key is judged by the focus it lands on: the keys
    // before it go out as a chord of their own (released), then the focus is read.
    for (const part of gate ? chordParts(keys) : [{ keys, activation: null }]) {
      if (part.activation !== null) {
        const refused = await this.judgeActivation(gate, id, "keys", part.activation);
        if (refused) return refused;
      }
      await this.deps.door.invoke("send_keys_native", { hwnd, keys: part.keys });
    }
    await this.deps.sleep(KEYS_SETTLE_MS);
    return { success: true, message: `keys: ${keys.join("+")}`, timestamp: this.deps.now() };
  }

  private async judgeClick(
    gate: DispatchGate | undefined,
    windowId: string,
    point: { x: number; y: number },
  ): Promise<ActionResult | null> {
    if (!gate) return null;
    const element = await elementAtPoint(this.deps, windowId, point);
    return this.judged(gate, { kind: "click", windowId, point, element });
  }

  private async judgeActivation(
    gate: DispatchGate | undefined,
    windowId: string,
    via: "keys" | "text",
    key: string,
  ): Promise<ActionResult | null> {
    if (!gate) return null;
    const focused = await focusedElement(this.deps, windowId);
    return this.judged(gate, { kind: "activation", windowId, via, key, focused });
  }

  private async judged(gate: DispatchGate, input: GatedInput): Promise<ActionResult | null> {
    let verdict;
    try {
      verdict = await gate(input);
    } catch (error) {
      verdict = { proceed: false as const, message: errorText(error) };
    }
    return verdict.proceed ? null : actionFailure(verdict.message, this.deps.now(), "policy");
  }

  // ---- step kinds outside the window's own actions

  private async navigate(params: Params): Promise<ActionResult> {
    const outcome = await this.navigation(params);
    const result: ActionResult = { success: outcome.success, timestamp: this.deps.now() };
    if (!outcome.success) {
      result.message = outcome.message ?? "navigate failed (check URL and tracked native_* window)";
      if (outcome.failureReason) result.failureReason = outcome.failureReason;
    }
    if (result.success) this.notifyRecorder("navigate", this.resolveTargetWindowId(params) ?? "", params);
    return result;
  }

  private async navigation(
    params: Params,
  ): Promise<{ success: boolean; message?: string; failureReason?: "resolution" }> {
    const { door, pages, log } = this.deps;
    const url = navigationUrl(params);
    if (url === undefined) {
      log?.("warn", "navigate: missing url/href");
      return { success: false };
    }
    const id = this.resolveTargetWindowId(params);
    const window = id ? this.deps.windows.find(id) : undefined;
    if (id && window?.native_hwnd !== undefined) {
      if (!isBrowserProcess(window.process_name))
        return {
          success: false,
          message: `navigate: "${window.process_name}" is not a browser window`,
          failureReason: "resolution",
        };
      if (await pages.tryCdpNavigate(id, url)) return { success: true };
      if (!door.isShell()) return { success: false };
      try {
        await door.invoke("navigate_browser_to_url", { hwnd: window.native_hwnd, url });
        return { success: true };
      } catch (error) {
        log?.("warn", `navigate_browser_to_url failed: ${errorText(error)}`);
        return { success: false };
      }
    }
    if (id?.startsWith("win_"))
      log?.("info", "navigate: a screen-capture window cannot drive an address bar; track the native browser window");
    await pages.openUrl(url);
    return { success: true };
  }

  private async wait(params: Params): Promise<ActionResult> {
    const ms = waitDurationMs(params);
    const outcome = await this.deps.runWait.hold({
      kind: "wait",
      label: `Waiting ${formatWaitDuration(ms)}`,
      totalMs: ms,
    });
    const result =
      outcome === "cancelled"
        ? actionFailure("wait cancelled (run stopped)", this.deps.now())
        : { success: true, timestamp: this.deps.now() };
    const id = typeof params.windowId === "string" && this.deps.sessions.has(params.windowId) ? params.windowId : null;
    if (result.success) this.notifyRecorder("wait", id ?? "", params);
    return result;
  }

  /** The low-level executor: the engine puts every shell step behind a person's approval first. */
  private async shell(params: Params): Promise<ActionResult> {
    const ok = await this.runCommand(params);
    return ok
      ? { success: true, timestamp: this.deps.now() }
      : actionFailure("shell command failed or denied", this.deps.now());
  }

  private async runCommand(params: Params): Promise<boolean> {
    const { door, log } = this.deps;
    const command = [params.command, params.shell].find((v): v is string => typeof v === "string");
    if (!command?.trim() || !door.isShell()) return false;
    if (!door.isWindows()) {
      log?.("warn", "shell: only corvanthe-cmd (Windows) is configured");
      return false;
    }
    try {
      return (await door.execute(["/c", command])).code === 0;
    } catch (error) {
      log?.("warn", `shell failed: ${errorText(error)}`);
      return false;
    }
  }

  /**
   * A windowless wait or navigate is reported with window id "", so the recorder files it under its
   * only scope window; an input step without a resolved window is not reported.
   */
  private notifyRecorder(kind: string, windowId: string | null, params: Params): void {
    if (!this.recorder || windowId === null) return;
    try {
      const bounds = windowId === "" ? undefined : this.deps.windows.find(windowId)?.bounds;
      this.recorder.recordEvent(kind, windowId, maskSecretText(kind, params), bounds);
    } catch {
      // The recorder's faults never fail the step.
    }
  }
}
