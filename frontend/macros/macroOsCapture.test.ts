import { describe, expect, it } from "vitest";
import { type MacroInputEvent, createMacroOsCapture, trackedHandles } from "./macroOsCapture";

function fakeDoor(options: { shell?: boolean; stopFails?: boolean } = {}) {
  const calls: [string, unknown][] = [];
  const handlers = new Map<string, (event: { payload: unknown }) => void>();
  const received: MacroInputEvent[] = [];
  const capture = createMacroOsCapture({
    invoke: async <T>(cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args]);
      if (cmd === "stop_macro_input_capture" && options.stopFails) throw new Error("poisoned lock");
      return null as T;
    },
    listen: async <T>(event: string, handler: (event: { payload: T }) => void) => {
      handlers.set(event, handler as (event: { payload: unknown }) => void);
      return () => handlers.delete(event);
    },
    isShellWindows: () => options.shell ?? true,
    receive: (event) => received.push(event),
  });
  return { capture, calls, handlers, received };
}

describe("macro OS capture", () => {
  it("tracks only native ids with a positive number", () => {
    expect(
      trackedHandles([
        "native_42",
        "native_0",
        "native_-3",
        "native_",
        "browser_7",
        "native_1.5",
        "native_x9",
        "native_7",
      ]),
    ).toEqual([42, 7]);
  });

  it("stops first, starts with the tracked handles and passes every payload on", async () => {
    const door = fakeDoor();
    await door.capture.startMacroOsCapture(["native_42", "web_1"]);
    expect(door.calls).toEqual([
      ["stop_macro_input_capture", {}],
      ["start_macro_input_capture", { trackedHwnds: [42] }],
    ]);
    const typed: MacroInputEvent = { kind: "type", hwnd: 42, text: "", masked: true, maskedLen: 6 };
    door.handlers.get("macro-input")?.({ payload: typed });
    door.handlers.get("macro-input")?.({ payload: { kind: "keys", hwnd: 42, keys: ["Tab"] } });
    expect(door.received).toEqual([typed, { kind: "keys", hwnd: 42, keys: ["Tab"] }]);

    await door.capture.stopMacroOsCapture();
    expect(door.handlers.size).toBe(0);
    expect(door.calls.at(-1)).toEqual(["stop_macro_input_capture", {}]);
  });

  it("does nothing without tracked windows or outside the Windows shell", async () => {
    const none = fakeDoor();
    await none.capture.startMacroOsCapture(["browser_1"]);
    expect(none.calls).toEqual([["stop_macro_input_capture", {}]]);
    expect(none.handlers.size).toBe(0);

    const web = fakeDoor({ shell: false });
    await web.capture.startMacroOsCapture(["native_5"]);
    await web.capture.stopMacroOsCapture();
    expect(web.calls).toEqual([]);
  });

  it("stops before any start and swallows a failing stop", async () => {
    const door = fakeDoor({ stopFails: true });
    await expect(door.capture.stopMacroOsCapture()).resolves.toBeUndefined();
    await door.capture.startMacroOsCapture(["native_9"]);
    expect(door.calls.at(-1)).toEqual(["start_macro_input_capture", { trackedHwnds: [9] }]);
  });

  it("lets a failing start reach the caller", async () => {
    const door = createMacroOsCapture({
      invoke: async (cmd: string) => {
        if (cmd === "start_macro_input_capture") throw new Error("poisoned lock: another task failed inside");
        return null as never;
      },
      listen: async () => () => undefined,
      isShellWindows: () => true,
      receive: () => undefined,
    });
    await expect(door.startMacroOsCapture(["native_3"])).rejects.toThrow("poisoned lock");
  });
});
