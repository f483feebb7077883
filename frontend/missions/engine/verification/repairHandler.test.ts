import { describe, expect, it, vi } from "vitest";
import { parseLlmJson } from "../../../models/parseLlmJson";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../../plan/planTypes";
import type { RepairRequest, TraceStep } from "../../../plan/runTypes";
import {
  REPAIR_SCHEMA,
  buildRepairPrompt,
  createBuiltInRepairHandler,
  readRepairReply,
  type BuiltInRepairDeps,
} from "./repairHandler";

const step: MissionStep = { id: "s2", action: "click", params: { windowId: "native_5", target: "Sned" } };
const phase: MissionPhase = {
  id: "ph1",
  label: "Compose",
  targetApplication: { type: "window_title", value: "Mail" },
  failurePolicy: "abort",
  steps: [step],
};
const plan: MultiWindowMissionPlan = { id: "plan_1", goal: "Send the report to Bob", chatId: "c", phases: [phase] };

function traceEntry(stepId: string, success: boolean, verdict?: "verified"): TraceStep {
  return {
    phaseId: "ph1",
    stepId,
    action: "type",
    runtimeParams: {},
    attempts: success ? 1 : 2,
    success,
    elapsedMs: 1,
    ...(verdict ? { verification: { verdict, method: "element_state" as const } } : {}),
  };
}

const request = (fields: Partial<RepairRequest> = {}): RepairRequest => ({
  plan,
  phase,
  step,
  failureReason: "execution",
  lastMessage: "element not found",
  recentTrace: [],
  ...fields,
});

describe("the repair prompt", () => {
  it("reads line by line, with the drift block, the trace, the matrix and the windows", () => {
    const trace = Array.from({ length: 8 }, (_, i) => traceEntry(`t${i}`, i !== 7, i === 6 ? "verified" : undefined));
    const prompt = buildRepairPrompt(
      request({
        failureReason: "verification",
        recentTrace: trace,
        verificationDelta: { expectAnchor: { name: "Sent" }, verdict: "failed" },
      }),
      {
        matrix: "[DESKTOP_WORLD_MATRIX]\nmail.exe …",
        windows: [{ id: "native_5", process_name: "mail.exe", title: "Inbox - Mail" }],
      },
    );
    expect(prompt.split("\n")).toEqual([
      "A step in a desktop automation mission just failed. Repair ONLY this single step.",
      "Do not re-plan the workflow. Return a minimal fix: a corrected target window (params.windowId),",
      "corrected coordinates/text/url, an alternate action, and/or a short wait before retry.",
      "If you cannot confidently repair it, set canRepair=false.",
      "",
      "Mission goal: Send the report to Bob",
      "Phase: Compose (target: Mail)",
      "Failure reason: verification",
      "Engine message: element not found",
      "",
      "VERIFICATION DRIFT — the step ran but its post-condition FAILED. This is the real problem:",
      'the action "succeeded" yet the expected success-state is not present (a modal intercepted',
      "the click, validation rejected the input, or navigation landed on the wrong state).",
      'Expected (must hold after the action): {"name":"Sent"}',
      "Expectation: visible; current verdict: failed",
      "",
      "Failing step (current):",
      "{",
      '  "action": "click",',
      '  "params": {',
      '    "windowId": "native_5",',
      '    "target": "Sned"',
      "  }",
      "}",
      "",
      "Run so far (most recent steps):",
      "t2 type → ok (1 attempt(s))",
      "t3 type → ok (1 attempt(s))",
      "t4 type → ok (1 attempt(s))",
      "t5 type → ok (1 attempt(s))",
      "t6 type → ok (1 attempt(s), verified)",
      "t7 type → FAILED (2 attempt(s))",
      "",
      "[DESKTOP_WORLD_MATRIX]",
      "mail.exe …",
      "",
      "Live native windows (authoritative for current HWNDs):",
      "native_5 — mail.exe: Inbox - Mail",
    ]);
  });

  it("says so when there is nothing to show, and cuts windows to 12 lines of 160 characters", () => {
    const empty = buildRepairPrompt(
      request({ lastMessage: undefined, phase: { ...phase, targetApplication: { type: "url", value: "" } } }),
      {
        matrix: "",
        windows: [],
      },
    );
    expect(empty).toContain("\nEngine message: (none)\n");
    expect(empty).toContain("\nPhase: Compose (target: ?)\n");
    expect(empty).toContain("\n(no steps executed yet)\n");
    expect(empty).toContain("\n[DESKTOP_WORLD_MATRIX] (empty)\n");
    expect(empty.endsWith("\n(no live native windows)")).toBe(true);
    expect(empty).not.toContain("VERIFICATION DRIFT");

    const windows = Array.from({ length: 15 }, (_, i) => ({
      id: `native_${i}`,
      process_name: "p.exe",
      title: "T".repeat(300),
    }));
    const lines = buildRepairPrompt(request(), { matrix: "", windows }).split("\n");
    const listed = lines.slice(lines.indexOf("Live native windows (authoritative for current HWNDs):") + 1);
    expect(listed).toHaveLength(12);
    expect(listed.every((line) => line.length === 160)).toBe(true);
  });
});

describe("reading the model's repair", () => {
  it.each([
    { reply: { canRepair: false, action: "click", note: "no" }, answer: null },
    { reply: { canRepair: true, note: "nothing to change" }, answer: null },
    { reply: { canRepair: true, action: "  ", params: [], waitMsBefore: -5, note: "x" }, answer: null },
    {
      reply: { canRepair: true, action: " Click ", params: { target: "Send", __dialogBound: true }, note: "  typo " },
      answer: { repairedAction: "Click", repairedParams: { target: "Send" }, note: "typo" },
    },
    {
      reply: { canRepair: true, waitMsBefore: 1200, note: "" },
      answer: { insertWaitMsBefore: 1200, note: "mission self-repair" },
    },
    { reply: "not an object", answer: null },
  ])("$reply → $answer", ({ reply, answer }) => {
    expect(readRepairReply(reply)).toEqual(answer);
  });
});

describe("the built-in repair handler", () => {
  function deps(reply: string | Error): BuiltInRepairDeps & { generate: ReturnType<typeof vi.fn> } {
    return {
      generate: vi.fn(async () => {
        if (reply instanceof Error) throw reply;
        return reply;
      }),
      parse: parseLlmJson,
      worldMatrix: (max) => "M".repeat(max + 50),
      liveNativeWindows: async () => [{ id: "native_5", process_name: "mail.exe", title: "Inbox - Mail" }],
    };
  }

  it("makes one planning call with the schema, 120 s and no retries, parsed as mission.repair", async () => {
    const d = deps('```json\n{"canRepair": true, "params": {"target": "Message"}, "note": "the body field"}\n```');
    const answer = await createBuiltInRepairHandler(d)(request());
    expect(answer).toEqual({ repairedParams: { target: "Message" }, note: "the body field" });
    expect(d.generate).toHaveBeenCalledTimes(1);
    const [prompt, task, options] = d.generate.mock.calls[0];
    expect(task).toBe("planning");
    expect(options).toEqual({ schema: REPAIR_SCHEMA, timeoutMs: 120000, maxRetries: 0 });
    expect(REPAIR_SCHEMA.required).toEqual(["canRepair", "note"]);
    expect(prompt).toContain(`\n${"M".repeat(1600)}\n`);
    expect(prompt).not.toContain("M".repeat(1601));
  });

  it.each([new Error("HTTP 500"), "not json at all", '{"canRepair": false, "note": "cannot"}'])(
    "answers nothing for %s",
    async (reply) => {
      expect(await createBuiltInRepairHandler(deps(reply))(request())).toBeNull();
    },
  );
});
