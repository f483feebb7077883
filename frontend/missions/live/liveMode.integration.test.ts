import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type TimerApi, systemClock } from "../../common/clock";
import { DesktopAutomationService } from "../../desktop/desktopAutomationService";
import { postStateDeps } from "../../desktop/desktopServiceDeps";
import { PostStateCaptureService } from "../../desktop/postStateCaptureService";
import { createMacroOsCapture } from "../../macros/macroOsCapture";
import { MacroRecorderService } from "../../macros/macroRecorderService";
import { MacroStorageService } from "../../macros/macroStorageService";
import type { VerdictLogEntry } from "../../plan/verdicts";
import { RunWaitService } from "../../plan/runWaitService";
import { DEFAULT_SETTINGS } from "../../settings/settingsRecord";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows, listen, loadStore } from "../../shell/native";
import { type CmdhostDoor, startCmdhost } from "../../testing/cmdhostDoor";
import { doorDesktopHost, nativeDesktopDoor } from "../../testing/doorDesktop";
import { DesktopWorldModelService } from "../../worldModel/desktopWorldModelService";
import { LiveModeService } from "./liveModeService";
import { LIVE_SESSIONS_STORAGE_KEY, LiveSessionStore } from "./liveSessionStore";
import { ModelByKind, PlainPolish, decision, memoryStorage } from "./liveTestKit";

const timers: TimerApi = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as never),
};

async function until(check: () => boolean | Promise<boolean>, what: string): Promise<void> {
  for (let i = 0; i < 250; i++) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Live Mode as the app builds it, over the command host's desktop, with a scripted model. */
async function liveOverDoor(door: CmdhostDoor) {
  const settings = structuredClone(DEFAULT_SETTINGS);
  const world = new DesktopWorldModelService({
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    storage: () => undefined,
    clock: systemClock,
    timers,
  });
  const model = new ModelByKind();
  const host = doorDesktopHost({
    settings: () => settings,
    llm: model as never,
    desktop: () => desktop,
    sleep: (ms) => new Promise<void>((done) => setTimeout(done, ms)),
  });
  const postState = new PostStateCaptureService(postStateDeps(host));
  const desktop: DesktopAutomationService = new DesktopAutomationService({
    door: nativeDesktopDoor,
    clock: systemClock,
    timers,
    runWait: new RunWaitService({ ...systemClock, ...timers }, console),
    world,
    settings: () => settings,
    preStep: postState,
  });
  let recorder: MacroRecorderService | null = null;
  const osCapture = createMacroOsCapture({
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, handler) => listen(event, handler),
    isShellWindows: () => isDesktopShellRuntime() && isDesktopShellWindows(),
    receive: (event) => recorder?.recordOsEvent(event),
  });
  const media = {
    captureStepThumbnail: async () => null,
    loadThumbnailDataUrl: async () => null,
    deleteMediaForRecording: () => undefined,
  };
  recorder = new MacroRecorderService({ desktop, world, media, osCapture, clock: systemClock });
  desktop.setMacroRecorderSink(recorder);
  const macros = new MacroStorageService({
    storage: () => undefined,
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    media,
    clock: systemClock,
  });
  const storage = memoryStorage();
  const store = new LiveSessionStore({ storage: () => storage, timers });
  const verdicts: VerdictLogEntry[] = [];
  const service = new LiveModeService({
    desktop,
    recorder,
    postState,
    world,
    verdictLog: { append: (entry) => void verdicts.push(entry) },
    model,
    macros,
    polish: new PlainPolish(),
    store,
    clock: systemClock,
    timers,
    monotonicNow: () => performance.now(),
  });
  const hooksOn = () =>
    until(async () => ((await door.sim.state()).hooks as { keyboard: boolean }).keyboard, "the input hooks");
  const macrosFile = () => readFileSync(join(door.dataHome, "com.corvanthe.halyx", "macros.json"), "utf8");
  return { service, desktop, recorder, model, world, store, storage, verdicts, macros, hooksOn, macrosFile };
}

const messages = (service: LiveModeService) => service.getState().session?.messages ?? [];
const texts = (service: LiveModeService) => messages(service).map((m) => m.content);

describe("Live Mode on the simulated mail window", () => {
  const MAIL = "native_65584";
  const MAIL_HWND = 65584;
  let door: CmdhostDoor;
  let uninstall: () => void;
  let unfollow: () => void;

  beforeAll(async () => {
    door = await startCmdhost();
    uninstall = door.install();
    unfollow = door.sim.followRealTime();
  });
  afterAll(async () => {
    unfollow?.();
    uninstall?.();
    await door?.stop();
  });

  it("sends the mail after confirmation, records the user's own click and saves the macro", async () => {
    const live = await liveOverDoor(door);
    const { service } = live;
    expect((await live.desktop.refreshNativeWindows()).ok).toBe(true);
    await live.desktop.startSession(MAIL);
    await service.start([MAIL], MAIL);
    await live.hooksOn();
    await until(async () => (await door.sim.state()).foreground === MAIL_HWND, "the mail window in front");

    live.model.script("decide", decision({ type: "click", params: { windowId: MAIL, description: "Send" } }));
    await service.sendCommand("send the mail");
    expect(texts(service)).toContain('Resolved "Send" via UIA element (uia_name_type).');
    expect(service.getState().session?.status).toBe("awaiting_confirmation");
    await service.confirmPendingAction();
    const status = await invoke<{ matchedName: string }>("probe_ui_element", {
      hwnd: MAIL_HWND,
      locator: { automationId: "status" },
    });
    expect(status.matchedName).toBe("Message sent");
    const action = messages(service).find((m) => m.role === "action");
    expect(action?.content).toMatch(/^click .* → ok$/);
    expect(action?.verdict).toBe("verified");
    expect(live.verdicts[0]).toMatchObject({ stepId: "live_1", outcome: "pass", escalatedToVision: false });

    // The To field: window at (320, 160), field at (330, 50) inside it.
    await door.sim.actions([{ do: "user_click", x: 760, y: 222 }]);
    await until(() => texts(service).some((t) => t.startsWith("You did: click ")), "the user's click");
    expect(service.getState().session?.driver).toBe("user");

    const result = service.quickFinalize("Send the mail");
    expect(result.recording.steps.map((s) => [s.action, s.stepOrigin])).toEqual([
      ["click", "automation"],
      ["click", "os"],
    ]);
    await until(() => {
      try {
        return live.macrosFile().includes(result.recording.recordingId);
      } catch {
        return false;
      }
    }, "macros.json");
    const stored = JSON.parse(live.macrosFile()).recordings[0];
    expect(stored).toMatchObject({
      displayName: "Send the mail",
      source: "live",
      sourceLiveSessionId: service.getState().session?.id,
      schemaVersion: 6,
    });
    expect(service.getState().session?.status).toBe("stopped");
    await until(async () => !((await door.sim.state()).hooks as { keyboard: boolean }).keyboard, "the hooks off");
  });
});

describe("Live Mode typing into a password field", () => {
  const SIGN_IN = "native_512";
  const SCENARIO = {
    windows: [
      {
        hwnd: 768,
        title: "Untitled - Editor",
        process: "editor.exe",
        rect: [0, 0, 900, 700],
        focused: "text",
        elements: [{ type: "edit", id: "text", name: "Text editor", rect: [0, 40, 900, 640], value: "" }],
      },
      {
        hwnd: 512,
        title: "Sign in",
        process: "signin.exe",
        rect: [200, 150, 600, 400],
        focused: "pass",
        elements: [
          { type: "edit", id: "user", name: "User", rect: [20, 40, 300, 26], value: "" },
          { type: "edit", id: "pass", name: "Password", rect: [20, 80, 300, 26], value: "", password: true },
        ],
      },
    ],
    foreground: 768,
  };
  let door: CmdhostDoor;
  let uninstall: () => void;
  let unfollow: () => void;

  beforeAll(async () => {
    door = await startCmdhost({ scenario: SCENARIO });
    uninstall = door.install();
    unfollow = door.sim.followRealTime();
  });
  afterAll(async () => {
    unfollow?.();
    uninstall?.();
    await door?.stop();
  });

  it("masks the typed password everywhere it could be kept", async () => {
    const live = await liveOverDoor(door);
    const { service } = live;
    expect((await live.desktop.refreshNativeWindows()).ok).toBe(true);
    await live.desktop.startSession(SIGN_IN);
    await service.start([SIGN_IN], SIGN_IN);
    await live.hooksOn();
    // The editor comes back to the front: the service must focus the sign-in window itself before reading it.
    await invoke("focus_native_window", { hwnd: 768 });
    await until(async () => (await door.sim.state()).foreground === 768, "the editor in front");

    live.model.script(
      "decide",
      decision(
        { type: "type", params: { windowId: SIGN_IN, text: "hunter2pass" } },
        { assistantMessage: "Typing it." },
      ),
    );
    await service.sendCommand("enter my password");
    const action = messages(service).find((m) => m.role === "action");
    expect(action?.content).toContain('"text":"•••"');
    expect(action?.content).toContain('"masked":true');
    expect((await door.sim.state()).foreground).toBe(512);

    const result = service.quickFinalize("Sign in");
    expect(result.recording.steps[0].params).toMatchObject({ text: "", masked: true, secretRef: "secret_1" });
    await until(() => {
      try {
        return live.macrosFile().includes(result.recording.recordingId);
      } catch {
        return false;
      }
    }, "macros.json");
    live.store.flush();
    expect(live.storage.data.get(LIVE_SESSIONS_STORAGE_KEY)).toBeDefined();
    expect(live.verdicts).toHaveLength(1);
    for (const kept of [
      live.storage.data.get(LIVE_SESSIONS_STORAGE_KEY),
      JSON.stringify(live.verdicts),
      live.macrosFile(),
    ])
      expect(kept).not.toContain("hunter2pass");
  });
});
