// The recorder's view of the native input capture: the user's own clicks, scrolls, chords and
// typed text in the windows a recording tracks, delivered as "macro-input" events.

/** One reported input; members without a value are absent. */
export interface MacroInputEvent {
  kind: "click" | "scroll" | "type" | "keys";
  hwnd: number;
  screenX?: number;
  screenY?: number;
  button?: "left" | "right" | "middle";
  text?: string;
  keys?: string[];
  delta?: number;
  /** The element under the pointer with its ancestor path, as the desktop service describes it. */
  element?: Record<string, unknown>;
  masked?: true;
  maskedLen?: number;
}

export interface MacroOsCaptureDeps {
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  listen: <T = unknown>(event: string, handler: (event: { payload: T }) => void) => Promise<() => void>;
  isShellWindows: () => boolean;
  /** The recorder's entry for each event. */
  receive: (event: MacroInputEvent) => void;
}

export interface MacroOsCapture {
  startMacroOsCapture(windowIds: readonly string[]): Promise<void>;
  stopMacroOsCapture(): Promise<void>;
}

export const MACRO_INPUT_EVENT = "macro-input";
const NATIVE_PREFIX = "native_";

/** The window handles behind "native_{n}" ids, n a positive whole number. */
export function trackedHandles(windowIds: readonly string[]): number[] {
  const handles: number[] = [];
  for (const id of windowIds) {
    if (!id.startsWith(NATIVE_PREFIX)) continue;
    const rest = id.slice(NATIVE_PREFIX.length);
    if (!/^\d+$/.test(rest)) continue;
    const handle = Number(rest);
    if (Number.isSafeInteger(handle) && handle > 0) handles.push(handle);
  }
  return handles;
}

export function createMacroOsCapture(deps: MacroOsCaptureDeps): MacroOsCapture {
  let unlisten: (() => void) | null = null;

  async function stopMacroOsCapture(): Promise<void> {
    const release = unlisten;
    unlisten = null;
    release?.();
    if (!deps.isShellWindows()) return;
    try {
      await deps.invoke("stop_macro_input_capture", {});
    } catch {
      // A capture that cannot be stopped reports into no listener.
    }
  }

  async function startMacroOsCapture(windowIds: readonly string[]): Promise<void> {
    await stopMacroOsCapture();
    if (!deps.isShellWindows()) return;
    const trackedHwnds = trackedHandles(windowIds);
    if (trackedHwnds.length === 0) return;
    await deps.invoke("start_macro_input_capture", { trackedHwnds });
    unlisten = await deps.listen<MacroInputEvent>(MACRO_INPUT_EVENT, (event) => deps.receive(event.payload));
  }

  return { startMacroOsCapture, stopMacroOsCapture };
}
