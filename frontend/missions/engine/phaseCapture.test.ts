import { describe, expect, it } from "vitest";
import type { MissionPhase } from "../../plan/planTypes";
import { USER } from "../../desktop/dispatchGate";
import { type PhaseCaptureDeps, capturePhase, phaseWindowId } from "./phaseCapture";
import type { HostDesktop } from "./stepContext";

const sessions = [
  { target_window_id: "native_1", target_title: "Untitled - Editor", target_process: "editor.exe" },
  { target_window_id: "native_2", target_title: "Inbox - Mail", target_process: "mail.exe" },
];
const desktop = { getHostSessionsSync: () => sessions } as unknown as HostDesktop;
const phase = (
  targetApplication: MissionPhase["targetApplication"],
  steps: MissionPhase["steps"] = [],
): MissionPhase => ({
  id: "p",
  label: "p",
  targetApplication,
  steps,
  failurePolicy: "abort",
});

describe("the window a phase's capture reads", () => {
  it.each<[string, MissionPhase["targetApplication"], string | undefined]>([
    ["its title", { type: "window_title", value: "Inbox - Mail" }, "native_2"],
    ["a part of its title", { type: "window_title", value: "inbox" }, "native_2"],
    ["its program", { type: "executable", value: "MAIL.EXE" }, "native_2"],
    ["its window id", { type: "any_matching", value: "native_1" }, "native_1"],
    ["a window nobody tracks", { type: "window_title", value: "Spreadsheet" }, undefined],
    ["an address", { type: "url", value: "https://example.com" }, undefined],
  ])("a phase without steps reads the tracked window its target names: %s", (_name, target, expected) => {
    expect(phaseWindowId(phase(target), { desktop })).toBe(expected);
  });

  it("a phase with steps reads its last step's window, as this run has it", () => {
    const steps = [{ id: "s1", action: "click", params: { windowId: "native_9" } }];
    const target = { type: "window_title", value: "Inbox - Mail" };
    expect(phaseWindowId(phase(target, steps), { desktop })).toBe("native_9");
    expect(phaseWindowId(phase(target, steps), { desktop, runWindowId: () => "native_2" })).toBe("native_2");
    expect(phaseWindowId(phase(target, steps), { desktop, runWindowId: () => null })).toBeUndefined();
  });
});

describe("a capture-only phase whose target names a window nobody tracks", () => {
  it.each<[string, MissionPhase["targetApplication"]]>([
    ["by title", { type: "window_title", value: "Spreadsheet" }],
    ["by program", { type: "executable", value: "sheets.exe" }],
  ])("fails as a step on an untracked window does and reads no other window: %s", async (_name, target) => {
    const captured: unknown[] = [];
    const deps = {
      gate: {},
      capture: { capture: async (...args: unknown[]) => void captured.push(args) },
      postState: { capture: async () => null },
      desktop: { ...desktop, getBestNativeSessionWindowId: () => "native_1" },
      goal: "g",
      priorOutputs: [],
      executionOf: () => undefined,
      isStale: () => false,
      actor: USER,
    } as unknown as PhaseCaptureDeps;
    const captureOnly = { ...phase(target), outputCapture: { method: "page_text", format: "text", storageKey: "k" } };
    await expect(capturePhase(deps, captureOnly, { kind: "host" })).rejects.toThrow(
      `No active session for window ${target.value}`,
    );
    expect(captured).toEqual([]);
  });
});
