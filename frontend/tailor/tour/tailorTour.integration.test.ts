import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { systemClock } from "../../common/clock";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows } from "../../shell/native";
import { useCmdhost } from "../../testing/cmdhostSession";
import { recorderOverDoor, until } from "../../testing/doorRecorder";
import { instantDoorDesktop } from "../../testing/doorDesktop";
import { TailorTourService } from "./tailorTourService";
import { receipt, setupOf } from "./tour.testkit";
import { tourWindows } from "./tourWindows";

const EDITOR = 256;
const MAIL = 512;
const APP = 768;

const DESK = {
  windows: [
    {
      hwnd: EDITOR,
      title: "Untitled - Editor",
      process: "editor.exe",
      rect: [100, 100, 800, 600],
      focused: "body",
      elements: [{ type: "edit", id: "body", name: "Text editor", rect: [10, 10, 700, 400], value: "" }],
    },
    { hwnd: MAIL, title: "Inbox - Mail", process: "mail.exe", rect: [150, 150, 800, 600], elements: [] },
    { hwnd: APP, title: "Corvanthe Halyx", process: "corvanthe-halyx.exe", rect: [0, 0, 1200, 800], elements: [] },
  ],
  foreground: EDITOR,
};

/** The tour's own waits, shortened so a poll comes every few milliseconds of real time. */
const quickTimers = {
  setTimeout: (cb: () => void, ms: number) => setTimeout(cb, Math.min(ms, 40)),
  clearTimeout: (h: unknown) => clearTimeout(h as never),
};

describe("a product tour through the command host", () => {
  const door = useCmdhost({ scenario: DESK });

  it("keeps the windows shown, their screenshots and the user's typing, saved as the tour's macro", async () => {
    const { world, desktop } = instantDoorDesktop();
    expect((await desktop.refreshNativeWindows()).ok).toBe(true);
    await desktop.startSession(`native_${EDITOR}`);
    const { recorder, macros: storage } = recorderOverDoor(desktop, world);
    const windows = tourWindows({
      isWindowsShell: () => isDesktopShellRuntime() && isDesktopShellWindows(),
      invoke: (cmd, args) => invoke(cmd, args),
      nativeWindows: () => desktop.getNativeWindowsSnapshot(),
      refreshNativeWindows: () => desktop.refreshNativeWindows(),
    });
    const describeScreen = vi.fn(
      async (_prompt: string, _png: string) => "A text editor with an invoice number typed.",
    );
    const importTourDocument = vi.fn(async () => receipt());
    const tour = new TailorTourService({
      now: systemClock.now,
      timers: quickTimers,
      speech: { supported: () => false, create: () => null },
      foreground: windows.foreground,
      captureWindow: windows.captureWindow,
      shareScreen: async () => Promise.reject(new Error("getDisplayMedia must be called from a user gesture handler.")),
      recorder,
      saveRecording: (recording) => storage.saveRecording(recording),
      dropRecording: (id) => storage.discardUnsavedMedia(id),
      describeScreen,
      visionModelIsLocal: () => true,
      cloudAllowed: () => true,
      importTourDocument,
    });

    await tour.start(setupOf({ title: "Invoice entry", recordWindowIds: [`native_${EDITOR}`], describeScreens: true }));
    const titles = () => tour.getState().scenes.map((scene) => scene.windowTitle);
    await until(() => titles().length === 1, "the editor's scene");
    await until(async () => ((await door.sim.state()).hooks as { keyboard: boolean }).keyboard, "the hooks");
    await door.sim.actions([{ do: "user_click", x: 300, y: 200 }]);
    await until(() => recorder.getStats().total === 1, "the user's click");
    // Typing becomes a step when the next key that is not text (here Tab) ends it.
    await door.sim.actions([
      { do: "user_type", text: "INV-1042" },
      { do: "user_key", vk: 9 },
    ]);
    await until(() => recorder.getStats().lastStep?.action === "keys", "the user's typing");
    for (const hwnd of [MAIL, APP, EDITOR]) {
      await door.sim.actions([{ do: "set_foreground", hwnd }]);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    await until(() => titles().length === 3, "the scenes");
    const result = await tour.finish();

    expect(titles()).toEqual(["Untitled - Editor", "Inbox - Mail", "Untitled - Editor"]);
    expect(tour.getState().scenes.some((scene) => scene.processName === "corvanthe-halyx.exe")).toBe(false);
    const shots = describeScreen.mock.calls.map(([, png]) => Buffer.from(png, "base64"));
    expect(shots.length).toBeGreaterThan(0);
    for (const shot of shots) expect(shot.subarray(1, 4).toString("latin1")).toBe("PNG");

    expect(result.recordingName).toBe("Tour · Invoice entry");
    await storage.whenWritten();
    const storeFile = join(door.dataHome, "com.corvanthe.halyx", "macros.json");
    await until(
      () => existsSync(storeFile) && readFileSync(storeFile, "utf8").includes("Tour · Invoice entry"),
      "macros.json",
    );
    const saved = JSON.parse(readFileSync(storeFile, "utf8")).recordings[0];
    expect(saved.steps.map((step: { action: string }) => step.action)).toEqual(["click", "type", "keys"]);

    const [imported] = importTourDocument.mock.calls[0] as unknown as [
      { markdown: string; recordingId: string; detail: string },
    ];
    expect(imported.recordingId).toBe(saved.recordingId);
    expect(imported.markdown).toContain("## What you did");
    expect(imported.markdown).toContain('Type "INV-1042" in Untitled - Editor');
    expect(imported.detail).toMatch(/ · 3 screens · 3 actions · \d+ described$/);
  });
});
