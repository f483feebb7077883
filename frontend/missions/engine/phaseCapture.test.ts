import { describe, expect, it } from "vitest";
import type { MissionPhase } from "../../plan/planTypes";
import { phaseWindowId } from "./phaseCapture";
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
