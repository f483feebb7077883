import { describe, expect, it } from "vitest";
import { invoke } from "../../shell/native";
import { useCmdhost } from "../../testing/cmdhostSession";
import { until } from "../../testing/doorRecorder";
import { liveOverDoor } from "../../testing/liveDoor";
import type { LiveModeService } from "./liveModeService";
import { LIVE_SESSIONS_STORAGE_KEY } from "./liveSessionStore";
import { decision } from "./live.testkit";

const messages = (service: LiveModeService) => service.getState().session?.messages ?? [];
const texts = (service: LiveModeService) => messages(service).map((m) => m.content);

describe("Live Mode on the simulated mail window", () => {
  const MAIL = "native_65584";
  const MAIL_HWND = 65584;
  const door = useCmdhost({ realTime: true });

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
  const door = useCmdhost({ scenario: SCENARIO, realTime: true });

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
