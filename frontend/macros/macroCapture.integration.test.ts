import { describe, expect, it } from "vitest";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows, listen } from "../shell/native";
import { useCmdhost } from "../testing/cmdhostSession";
import { type MacroInputEvent, createMacroOsCapture } from "./macroOsCapture";

const FORM = {
  windows: [
    {
      hwnd: 256,
      title: "Form",
      process: "form.exe",
      rect: [100, 100, 800, 600],
      focused: "user",
      elements: [
        { type: "edit", id: "user", name: "User", rect: [10, 10, 200, 30], value: "" },
        { type: "edit", id: "pass", name: "Password", rect: [10, 50, 200, 30], value: "", password: true },
      ],
    },
  ],
  foreground: 256,
};

describe("macro input capture through the command host", () => {
  const door = useCmdhost({ scenario: FORM });

  it("reports the user's own input, masks the password and keeps the app's input silent", async () => {
    const received: MacroInputEvent[] = [];
    const capture = createMacroOsCapture({
      invoke: (cmd, args) => invoke(cmd, args),
      listen: (event, handler) => listen(event, handler),
      isShellWindows: () => isDesktopShellRuntime() && isDesktopShellWindows(),
      receive: (event) => received.push(event),
    });
    await capture.startMacroOsCapture(["native_256"]);
    for (let i = 0; i < 200 && !((await door.sim.state()).hooks as { keyboard: boolean }).keyboard; i++)
      await new Promise((r) => setTimeout(r, 10));

    await door.sim.actions([
      { do: "user_click", x: 210, y: 165 },
      { do: "user_type", text: "s3cr3t" },
      { do: "user_key", vk: 9 },
    ]);
    // The app's own input reaches the hooks as injected and is not reported.
    await invoke("click_screen_native", { hwnd: 256, screenX: 210, screenY: 125 });
    await invoke("type_text_native", { hwnd: 256, text: "quiet" });
    await door.sim.actions([{ do: "user_wheel", x: 300, y: 300, data: -120 }]);
    for (let i = 0; i < 100 && received.length < 4; i++) await new Promise((r) => setTimeout(r, 20));
    await capture.stopMacroOsCapture();

    expect(received.map((event) => ({ ...event, element: undefined }))).toEqual([
      { kind: "click", hwnd: 256, screenX: 210, screenY: 165, button: "left", element: undefined },
      { kind: "type", hwnd: 256, text: "", masked: true, maskedLen: 6, element: undefined },
      { kind: "keys", hwnd: 256, keys: ["Tab"], element: undefined },
      { kind: "scroll", hwnd: 256, screenX: 300, screenY: 300, delta: 1, element: undefined },
    ]);
    expect(received[0].element).toMatchObject({ name: "Password" });
    const state = await door.sim.state();
    expect(JSON.stringify(state)).not.toContain("s3cr3t");
    expect(JSON.stringify(await door.sim.journal())).not.toContain("s3cr3t");
    expect(state.liveUiaObjects).toBe(0);
    expect(state.comBalance).toBe(0);
    expect(state.hooks).toMatchObject({ mouse: false, keyboard: false, hookThreadId: 0 });
  });
});
