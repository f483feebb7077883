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
import { readChord } from "../plan/keyTokens";
import { type Actor, type GatedInput, OWN_WINDOW_REFUSAL, chordParts, textParts } from "./dispatchGate";
import { gatedInput } from "./gatedInput";
import { InputLock } from "./inputLock";
import { isOwnWindow } from "./ownWindow";
import type { WindowBinding } from "./windowProgram";
import { chooseDispatchWindow } from "./dispatchWindow";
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
  /** Who the input is for: someone else's inputs are judged, each just before it goes out. */
  actor: Actor;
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
      await this.send("scroll_native", { hwnd, delta });
      await this.deps.sleep(SCROLL_SETTLE_MS);
      return { success: true, message: `scroll ${delta}`, timestamp: this.deps.now() };
    },
    move: async () =>
      actionFailure("move is not implemented yet — use click at target coordinates instead.", this.deps.now()),
  };

  private readonly lock = new InputLock();

  constructor(private readonly deps: NativeActionsDeps) {}

  setMacroRecordingActive(active: boolean): void {
    this.macroRecording = active;
  }

  setMacroRecorderSink(sink: MacroRecorderSink | null): void {
    this.recorder = sink;
  }

  async executeAction(action: string, params: Params, actor: Actor, binding: WindowBinding): Promise<ActionResult> {
    const name = normalizeActionName(action);
    if (name !== "wait") void this.deps.preStep?.snapshotPreStep().catch(() => {});
    if (isStepKind(name)) return this.stepActions[name](params);
    const resolved = resolveStepAction(name, params);
    const result = await this.requestAction(resolved, actor, binding);
    if (result.success) this.notifyRecorder(resolved.action, this.lastTarget, resolved.params);
    return result;
  }

  async requestAction(
    { action, params = {} }: { action: string; params?: Params },
    actor: Actor,
    binding: WindowBinding,
  ): Promise<ActionResult> {
    const { sessions, windows, door, now } = this.deps;
    const kind = normalizeActionName(action);
    const input = INPUT_ACTIONS.has(kind);
    const choice = chooseDispatchWindow(sessions, params.windowId, input, binding);
    if (!choice.ok) return actionFailure(choice.message, now(), true);
    const { id } = choice;
    this.lastTarget = id;
    sessions.noteAction(id);
    if (id.startsWith("win_") && input) return actionFailure(SCREEN_CAPTURE_INPUT_REFUSAL, now(), true);
    if (actor.kind !== "user" && this.isOwnWindow(id)) return actionFailure(OWN_WINDOW_REFUSAL, now(), "policy");
    const hwnd = windows.handleOf(id);
    if (hwnd !== null) {
      if (!door.isShell())
        return actionFailure(
          "Native desktop actions only work in the Corvanthe Halyx desktop app (.exe), not in a browser dev session.",
          now(),
        );
      if (isNativeKind(kind)) {
        try {
          return await this.nativeActions[kind]({ id, hwnd, params, actor });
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

  /** The application's own window, or a dialog it owns (where its approvals are answered). */
  private isOwnWindow(id: string): boolean {
    const { windows } = this.deps;
    return isOwnWindow(
      windows.find(id),
      (window) => window.process_name,
      (window) => (window.owner_window_id ? windows.find(window.owner_window_id) : undefined),
    );
  }

  /** One native input call, in turn with every other road's. */
  private send(command: string, args: Record<string, unknown>): Promise<unknown> {
    return this.lock.run(() => this.deps.door.invoke(command, args));
  }

  private async focus(id: string): Promise<ActionResult> {
    await this.lock.run(() => this.deps.windows.focus(id));
    await this.deps.sleep(FOCUS_SETTLE_MS);
    return { success: true, message: `Focused ${id}`, timestamp: this.deps.now() };
  }

  private async click({ id, hwnd, params, actor }: NativeCall): Promise<ActionResult> {
    const now = this.deps.now;
    const window = this.deps.windows.find(id);
    if (!window) return actionFailure("Window not in list", now(), true);
    const found = await this.deps.locator.clickPoint(window, hwnd, params, {
      centreFallback: actor.kind === "user" ? "allowed" : "refused",
    });
    if ("error" in found) return actionFailure(found.error, now(), found.resolution);
    const { point, method } = found;
    if (this.macroRecording) {
      const anchor = await this.deps.locator.captureElementAt(point.x, point.y);
      if (anchor) params[MACRO_ELEMENT_ANCHOR_KEY] = anchor;
    }
    const button = typeof params.button === "string" ? params.button : "left";
    const refused = await this.clickJudged(actor, id, point, () =>
      this.deps.door.invoke("click_screen_native", { hwnd, screenX: point.x, screenY: point.y, button }),
    );
    if (refused) return refused;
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

  private async type({ id, hwnd, params, actor }: NativeCall): Promise<ActionResult> {
    const { door, sleep, now } = this.deps;
    const text = typedTextOf(params);
    if (text === undefined) return actionFailure("type: missing text (use text, content, prompt, or message)", now());
    const target = extractTextTarget(params);
    let focused: string | null = null;
    if (target) {
      const match = await this.deps.locator.findElementByText(hwnd, target);
      // Where someone else acts, a target the tree cannot find clicks nothing and types nothing.
      if (!match && actor.kind !== "user")
        return actionFailure(`type: target text "${target.text}" not found in the UI tree; nothing typed`, now(), true);
      if (match) {
        const at = { x: match.screenX, y: match.screenY };
        const refused = await this.clickJudged(actor, id, at, () =>
          door.invoke("click_screen_native", { hwnd, screenX: at.x, screenY: at.y, button: "left" }),
        );
        if (refused) return refused;
        await sleep(FIELD_FOCUS_SETTLE_MS);
        focused = match.matchedName ?? target.text;
      }
    }
    for (const part of actor.kind === "user" ? [{ text, breaks: false }] : textParts(text)) {
      const typeIt = () => door.invoke("type_text_native", { hwnd, text: part.text });
      const refused = part.breaks
        ? await this.activationJudged(actor, id, "text", part.text.startsWith("\r") ? "return" : "enter", typeIt)
        : (await this.lock.run(typeIt), null);
      if (refused) return refused;
    }
    await sleep(TYPE_SETTLE_MS);
    return {
      success: true,
      message: `typed text${focused !== null ? ` (focused "${focused}" first)` : ""}`,
      timestamp: now(),
    };
  }

  private async keys({ id, hwnd, params, actor }: NativeCall): Promise<ActionResult> {
    const keys = keysOf(params.keys);
    if (!keys.length) return actionFailure("keys: missing keys[]", this.deps.now());
    // A chord goes out whole or not at all: a token the native side would refuse after pressing
    // the parts before it is refused here first.
    const reading = readChord(keys);
    if (!reading.ok) return actionFailure(reading.error, this.deps.now());
    // Where someone else acts, each activation key is judged by the focus it lands on: the keys
    // before it go out as a chord of their own (released), then the focus is read.
    for (const part of actor.kind === "user" ? [{ keys, activation: null }] : chordParts(keys)) {
      const press = () => this.deps.door.invoke("send_keys_native", { hwnd, keys: part.keys });
      const refused =
        part.activation === null
          ? (await this.lock.run(press), null)
          : await this.activationJudged(actor, id, "keys", part.activation, press);
      if (refused) return refused;
    }
    await this.deps.sleep(KEYS_SETTLE_MS);
    return { success: true, message: `keys: ${keys.join("+")}`, timestamp: this.deps.now() };
  }

  private clickJudged(
    actor: Actor,
    windowId: string,
    point: { x: number; y: number },
    press: () => Promise<unknown>,
  ): Promise<ActionResult | null> {
    return this.gated(actor, press, async () => ({
      kind: "click",
      windowId,
      point,
      element: await elementAtPoint(this.deps, windowId, point),
    }));
  }

  private activationJudged(
    actor: Actor,
    windowId: string,
    via: "keys" | "text",
    key: string,
    press: () => Promise<unknown>,
  ): Promise<ActionResult | null> {
    return this.gated(actor, press, async () => ({
      kind: "activation",
      windowId,
      via,
      key,
      focused: await focusedElement(this.deps, windowId),
    }));
  }

  /**
   * The input for the user goes out in turn; for anyone else, the reading of its target, the
   * gate's verdict and the input are one unit under the lock. A question is waited for outside
   * it; once answered, the target is read again, and the approval holds only for the target it
   * named: a changed one is judged (and asked about) afresh.
   */
  private async gated(
    actor: Actor,
    press: () => Promise<unknown>,
    read: () => Promise<GatedInput>,
  ): Promise<ActionResult | null> {
    if (actor.kind === "user") {
      await this.lock.run(press);
      return null;
    }
    const refused = await gatedInput(this.lock, actor.gate, read, press);
    return refused === null ? null : actionFailure(refused, this.deps.now(), "policy");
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
