import { USER } from "../desktop/dispatchGate";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import jpeg from "jpeg-js";
import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { systemClock } from "../common/clock";
import { invoke, isDesktopShellRuntime } from "../shell/native";
import { useCmdhost } from "../testing/cmdhostSession";
import { recorderOverDoor, until } from "../testing/doorRecorder";
import { instantDoorDesktop } from "../testing/doorDesktop";
import { type ImageCodec, createMacroMedia } from "./macroMedia";
import { summarizeRecordedStep } from "./macroStepParams";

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
        { type: "button", id: "ok", name: "OK", rect: [20, 160, 80, 28] },
      ],
    },
  ],
  foreground: 256,
};

const nodeCodec: ImageCodec = {
  decodePng(base64) {
    const png = PNG.sync.read(Buffer.from(base64, "base64"));
    return { width: png.width, height: png.height, rgba: new Uint8Array(png.data) };
  },
  encodeJpeg(image, quality) {
    const data = Buffer.from(image.rgba);
    return new Uint8Array(jpeg.encode({ width: image.width, height: image.height, data }, quality * 100).data);
  },
};

describe("the recorder through the command host", () => {
  const door = useCmdhost({ scenario: FORM });

  it("records the user's clicks, masked password, double click and chord, with a thumbnail, into macros.json", async () => {
    const { world, desktop } = instantDoorDesktop();
    expect((await desktop.refreshNativeWindows()).ok).toBe(true);
    await desktop.startSession("native_256");
    const media = createMacroMedia({
      invoke: (cmd, args) => invoke(cmd, args),
      isShell: isDesktopShellRuntime,
      now: systemClock.now,
      captureFramePng: (windowId) => desktop.captureWindowFrameBase64Png(windowId),
      codec: nodeCodec,
    });
    const { recorder, macros: storage } = recorderOverDoor(desktop, world, media);

    expect(recorder.startRecording(["native_256"], "macros")).toBe(true);
    await until(async () => ((await door.sim.state()).hooks as { keyboard: boolean }).keyboard, "the hooks");
    // Password edit at (110+10, 150+50)+; OK button at (120..200, 260..288).
    await door.sim.actions([{ do: "user_click", x: 210, y: 165 }]);
    await until(() => recorder.getStats().total === 1, "the first click");
    await door.sim.actions([
      { do: "user_type", text: "s3cr3t" },
      { do: "user_click", x: 150, y: 270, double: true },
      { do: "user_keys", keys: "ctrl+s" },
    ]);
    await until(() => recorder.getStats().lastStep?.action === "keys", "the chord");
    // The first step's thumbnail is written before the stop, so the record holds its reference.
    const mediaRoot = join(door.dataHome, "com.corvanthe.halyx", "macro-media");
    await until(
      () => existsSync(mediaRoot) && readdirSync(mediaRoot).some((id) => existsSync(join(mediaRoot, id, "1.jpg"))),
      "the first thumbnail",
    );
    await new Promise((resolve) => setTimeout(resolve, 50));
    const recording = recorder.stopRecording("Log in", "macros")!;

    const [click, typed, double, keys] = recording.steps;
    expect(click.elementAnchor).toMatchObject({ name: "Password" });
    expect(click.postElementAnchor).toMatchObject({ name: "OK" });
    expect(typed.params).toEqual({
      type: "type",
      windowId: "native_256",
      text: "",
      masked: true,
      secretRef: "secret_1",
    });
    expect(double.params.clickCount).toBe(2);
    expect(keys.params.keys).toEqual(["ctrl", "s"]);
    expect(recording.windows[0].anchor?.fingerprint).toBe("form.exe|form");
    expect(click.thumbnailRef).toBeTruthy();
    expect(existsSync(join(mediaRoot, recording.recordingId, "1.jpg"))).toBe(true);

    storage.saveRecording(recording);
    await storage.whenWritten();
    const storeFile = join(door.dataHome, "com.corvanthe.halyx", "macros.json");
    await until(
      () => existsSync(storeFile) && readFileSync(storeFile, "utf8").includes(recording.recordingId),
      "macros.json",
    );
    expect(JSON.parse(readFileSync(storeFile, "utf8")).recordings[0]).toEqual(recording);

    const appData = join(door.dataHome, "com.corvanthe.halyx");
    const files = readdirSync(appData, { recursive: true, withFileTypes: true }).filter((entry) => entry.isFile());
    expect(files.map((file) => file.name)).toEqual(expect.arrayContaining(["macros.json", "1.jpg"]));
    for (const file of files) expect(readFileSync(join(file.parentPath, file.name)).includes("s3cr3t")).toBe(false);
    expect(JSON.stringify(await door.sim.state())).not.toContain("s3cr3t");
  });

  // A mission's click by anchor lands where UI Automation found the element: the OK button's
  // centre, (60, 174) inside the 800 × 600 window.
  it("records a mission's click by anchor at the point the click used", async () => {
    const { world, desktop } = instantDoorDesktop();
    expect((await desktop.refreshNativeWindows()).ok).toBe(true);
    await desktop.startSession("native_256");
    const { recorder } = recorderOverDoor(desktop, world);
    expect(recorder.startRecording(["native_256"], "macros")).toBe(true);
    const click = await desktop.executeAction(
      "click",
      {
        windowId: "native_256",
        elementAnchor: { automationId: "ok", name: "OK", controlType: "Button" },
      },
      USER,
    );
    expect(click).toMatchObject({ success: true, meta: { elementResolved: true } });
    await until(() => recorder.getStats().total >= 1, "the click");
    const recording = recorder.stopRecording("Confirm", "macros")!;
    expect(recording.steps).toHaveLength(1);
    const [step] = recording.steps;
    expect(step.stepOrigin).toBe("automation");
    expect(step.params).toMatchObject({ type: "click", relX: 60 / 800, relY: 174 / 600 });
    expect(summarizeRecordedStep(step)).toBe("click 8%,29%");
  });
});
