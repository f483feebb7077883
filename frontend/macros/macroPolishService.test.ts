import { describe, expect, it } from "vitest";
import { EMPTY_POLISH_SUMMARY, MacroPolishService, POLISH_RISKS, inferWindowRole } from "./macroPolishService";
import type { MacroStep } from "./macroRecording";
import type { StepVerifySpec } from "../plan/planTypes";
import { recordedStep, recordingOf } from "../testing/macroRecordingFixture";

const service = new MacroPolishService({ now: () => 0, localDateTime: () => "1/1/2026, 09:00:00" });
const typed = (seq: number, text: string, extra: Partial<MacroStep> = {}) =>
  recordedStep(seq, "type", { type: "type", text }, extra);
const focus = (seq: number, windowId = "native_1") => recordedStep(seq, "focus", {}, { recordedWindowId: windowId });

describe("MacroPolishService.polish", () => {
  it("joins typed chunks, drops a repeated focus, renumbers with lineage and says so", () => {
    const recording = recordingOf([typed(1, "ab"), typed(2, "cd"), focus(3), focus(4)], { schemaVersion: 5 });
    const result = service.polish(recording, "  Send mail ", "send the mail");
    expect(result.recording.steps.map((s) => [s.seq, s.action, s.params.text])).toEqual([
      [1, "type", "abcd"],
      [2, "focus", undefined],
    ]);
    expect(result.stepLineage).toEqual(
      new Map([
        [1, { originalSeq: 1, mergedFrom: 2 }],
        [2, { originalSeq: 3, mergedFrom: 1 }],
      ]),
    );
    expect([result.mergedSteps, result.removedSteps]).toEqual([1, 1]);
    expect(result.summary).toBe(
      "2 runnable steps; 1 type chunk merged; 1 duplicate focus step removed; transcript: send the mail",
    );
    expect(result.recording.displayName).toBe("Send mail");
    expect(result.recording.source).toBe("live");
    expect(result.recording.schemaVersion).toBe(5);
    expect(recording.steps[0].params.text).toBe("ab");
  });

  it.each([
    [
      "a masked step after a typed one",
      [typed(1, "user"), typed(2, "", { params: { type: "type", text: "", masked: true, secretRef: "secret_1" } })],
    ],
    [
      "a typed step after a masked one",
      [typed(1, "", { params: { type: "type", text: "", masked: true, secretRef: "secret_1" } }), typed(2, "x")],
    ],
    [
      "a step with a secret reference",
      [typed(1, "a"), typed(2, "", { params: { type: "type", text: "", secretRef: "secret_2" } })],
    ],
    ["typing in another window", [typed(1, "a"), typed(2, "b", { recordedWindowId: "native_2" })]],
  ])("keeps %s apart", (_name, steps) => {
    const result = service.polish(recordingOf(steps), "", "");
    expect(result.recording.steps).toHaveLength(2);
    expect(result.mergedSteps).toBe(0);
    const secret = result.recording.steps.find((s) => s.params.masked || s.params.secretRef);
    if (secret) expect(secret.params.text).toBe("");
  });

  it("keeps focus steps of different windows", () => {
    const result = service.polish(recordingOf([focus(1), focus(2, "native_2")]), "", "");
    expect(result.recording.steps).toHaveLength(2);
    expect(result.removedSteps).toBe(0);
  });

  it("puts the overrides on the kept step by its number before polishing and raises the version", () => {
    const verify: StepVerifySpec = {
      tier: "auto",
      postconditions: [{ kind: "element_exists", target: { name: "Sent" } }],
    };
    const recording = recordingOf([typed(1, "a"), typed(2, "b"), recordedStep(3, "click", { relX: 0.5, relY: 0.5 })], {
      schemaVersion: 5,
    });
    const result = service.polish(recording, "", "", {
      verifyBySeq: new Map([[3, verify]]),
      approvalSeqs: new Set([3]),
      intentBySeq: new Map([[1, "Task input"]]),
    });
    const [type, click] = result.recording.steps;
    expect(type.intentNote).toBe("Task input");
    expect(click).toMatchObject({ seq: 2, verify, requiresApproval: true });
    expect(result.recording.schemaVersion).toBe(6);
  });

  it("names an empty recording by its own name, else by the time, and lists the risks", () => {
    const empty = service.polish(recordingOf([], { displayName: "" }), " ", "");
    expect(empty.recording.displayName).toBe("Live macro 1/1/2026, 09:00:00");
    expect(empty.summary).toBe(EMPTY_POLISH_SUMMARY);
    expect(empty.risks).toEqual([POLISH_RISKS.empty, POLISH_RISKS.osOnly]);
    const automation = service.polish(recordingOf([focus(1)], { source: "automation" }), "", "");
    expect(automation.recording.displayName).toBe("R");
    expect(automation.risks).toEqual([]);
    expect(automation.summary).toBe("1 runnable step");
  });

  it("gives each window its role", () => {
    const recording = recordingOf([], {
      windows: [
        { recordedId: "native_1", titleSnapshot: "Inbox - Mail", processSnapshot: "mail.exe", role: "tracked" },
        { recordedId: "native_2", titleSnapshot: "Notes", processSnapshot: "notepad.exe", role: "browser" },
      ],
    });
    const result = service.polish(recording, "", "");
    expect(result.inferredRoles).toEqual([
      { recordedId: "native_1", role: "email_client" },
      { recordedId: "native_2", role: "tracked" },
    ]);
    expect(result.recording.windows.map((w) => w.role)).toEqual(["email_client", "tracked"]);
  });
});

describe("inferWindowRole", () => {
  it.each([
    ["Docs - Google Chrome", "chrome.exe", "browser"],
    ["Budget", "EXCEL.EXE", "spreadsheet"],
    ["Inbox", "OUTLOOK.EXE", "email_client"],
    ["general", "Slack.exe", "chat_app"],
    ["Downloads", "explorer.exe", "file_manager"],
    ["main.ts", "Code.exe", "developer_tool"],
    ["Mail in the browser", "app.exe", "browser"],
    ["Untitled", "notepad.exe", "tracked"],
  ])("%s (%s) is %s", (title, process, role) => {
    expect(inferWindowRole(title, process)).toBe(role);
  });
});
