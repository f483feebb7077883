import { describe, expect, it, vi } from "vitest";
import { LlmUsage } from "../../models/llmUsage";
import { parseLlmJson } from "../../models/parseLlmJson";
import type { MultiWindowMissionPlan, OutputCapture, Postcondition } from "../../plan/planTypes";
import type { RepairRequest } from "../../plan/verdicts";
import { fakeEngine } from "../../testing/fakeWorkflowEngine";
import { ScriptedModel } from "../../testing/scriptedModel";
import { createSkillActions, unknownSkillError } from "./skillActions";
import { bindParameters, bindSkillRun, commandPlaceholderRefusal, missingRequiredParameters } from "./skillBinding";
import { matchSkillsToGoal } from "./skillMatch";
import {
  type SkillRepair,
  createSkillRepairHandler,
  keepRepairs,
  planWithRepairs,
  repairsThatWorked,
} from "./skillRepair";
import { SkillRunService, busyEngineError } from "./skillRunService";
import { SkillService } from "./skillService";
import { mailPlan, phase, plan, skillOf, step, traceOf } from "./skill.testkit";
import type { Skill, SkillParameter } from "./skillTypes";

const param = (id: string, stepId: string, defaultValue = "", paramPath = "text"): SkillParameter => ({
  id,
  label: id,
  kind: "text",
  source: { phaseId: "ph1", stepId, paramPath },
  defaultValue,
});

function searchSkill(): Skill {
  const p = plan([
    phase("ph1", [
      step("s1", "type", { text: "${q}", windowId: "native_1", note: "${q} and ${unknown}", nested: { v: "${q}" } }),
      step("s2", "navigate", { url: "https://find.test/?q=${q}&n=${n}" }),
      step("s3", "click", { target: "Go" }),
    ]),
  ]);
  return skillOf(p, {
    id: "skill_s",
    name: "Search the web",
    parameters: [param("q", "s1", "cats"), param("n", "s2", "", "url")],
  });
}

const usage = () =>
  new LlmUsage({ storage: null, now: () => 0, timers: { setTimeout: () => 0, clearTimeout: () => {} } });

describe("binding parameters", () => {
  it("fills top-level string params with values or defaults, keeping spaces and unknown placeholders", () => {
    const skill = searchSkill();
    const bound = bindParameters(skill, { q: "  ", n: 5 }, () => "plan_new");
    expect(bound.id).toBe("plan_new");
    expect(bound.metadata).toEqual({ skillId: "skill_s", skillName: "Search the web" });
    expect(bound.phases[0].steps[0].params).toEqual({
      text: "  ",
      windowId: "native_1",
      note: "   and ${unknown}",
      nested: { v: "${q}" },
    });
    expect(bound.phases[0].steps[1].params.url).toBe("https://find.test/?q=  &n=");
    expect(skill.plan.phases[0].steps[0].params.text).toBe("${q}");
    expect(bindParameters(skill, {}).phases[0].steps[0].params.text).toBe("cats");
  });

  it("treats blank values without a default as missing", () => {
    const skill = searchSkill();
    expect(missingRequiredParameters(skill, { q: " ", n: "  " })).toEqual(["n"]);
    expect(missingRequiredParameters(skill, { n: "3" })).toEqual([]);
  });

  it("never fills a command's program text, and names the step that would take one", () => {
    const skill = skillOf(
      plan([
        phase("ph1", [
          step("c1", "shell", { command: "echo ${q}", cwd: "${q}" }),
          step("c2", "click", { type: "exec", script: "${q}" }),
        ]),
      ]),
      { parameters: [param("q", "c1", "x; rm -rf /")] },
    );
    const bound = bindParameters(skill, { q: "$(reboot)" });
    expect(bound.phases[0].steps[0].params).toEqual({ command: "echo ${q}", cwd: "$(reboot)" });
    expect(bound.phases[0].steps[1].params.script).toBe("${q}");
    expect(commandPlaceholderRefusal(skill)).toBe("Skill step c1 would build its command from ${q}.");
    expect(commandPlaceholderRefusal(searchSkill())).toBeNull();
  });

  it("keeps an imported skill's secret out of the bound plan: masked typing, no check or probe holding it", () => {
    const check = (extra: Partial<Postcondition>): Postcondition => ({ kind: "element_appears", ...extra });
    const probe = (name: string) =>
      ({
        method: "element_state",
        format: "text",
        storageKey: "verify_s2",
        derived: true,
        elementProbe: { windowId: "native_1", anchor: { name }, expect: "visible" },
      }) as OutputCapture;
    const skill = skillOf(
      plan([
        phase("ph1", [
          step("s1", "type", { text: "${pw}!", masked: true }),
          step(
            "s2",
            "click",
            {},
            {
              verify: {
                tier: "auto",
                postconditions: [
                  check({ target: { name: "${pw}" } }),
                  check({ kind: "window_title_contains", expected: "SIGNED IN WITH HUNTER2" }),
                  check({ target: { name: "Row ${q}" } }),
                ],
              },
              outputCapture: probe("${q}"),
            },
          ),
          step("s3", "click", {}, { outputCapture: probe("${pw}") }),
        ]),
      ]),
      { parameters: [param("pw", "s1"), param("q", "s9", "7")] },
    );
    const { plan: bound, secrets } = bindSkillRun(skill, { pw: "hunter2", q: "42" }, () => "plan_run");
    expect(secrets).toEqual({ skill_s1: "hunter2!" });
    const [typing, click, other] = bound.phases[0].steps;
    expect(typing.params).toEqual({ text: "", masked: true, secretRef: "skill_s1" });
    expect(click.verify!.postconditions).toEqual([check({ target: { name: "Row 42" } })]);
    expect(click.outputCapture!.elementProbe!.anchor).toEqual({ name: "42" });
    expect(other.outputCapture).toBeUndefined();
    expect(JSON.stringify(bound).toLowerCase()).not.toContain("hunter2");
  });
});

function runSetup(engineStatus: "idle" | "running" | "paused" | "completed" = "idle") {
  const fake = fakeEngine({ status: engineStatus });
  fake.engine.loadPlanAndStart.mockImplementation((async (p: MultiWindowMissionPlan) => {
    fake.engine.loadPlan(p);
    fake.set({ status: "running" });
  }) as () => Promise<void>);
  const skills = new SkillService({
    storage: () => undefined,
    isShell: () => false,
    openStore: async () => {
      throw new Error("no store");
    },
    clock: { now: () => 50 },
  });
  const llm = usage();
  const service = new SkillRunService({ engine: fake.engine, skills, usage: llm, newPlanId: () => "plan_run" });
  return { ...fake, skills, llm, service };
}

describe("running a skill", () => {
  it("installs the baseline, policy and repair handler, and clears them when its plan completes", async () => {
    const { engine, completeRun, skills, llm, service } = runSetup();
    const skill = skills.save(skillOf(mailPlan(), { verificationPolicy: "strict" }));
    skill.baselineTrace = traceOf(mailPlan(), { s2: "unverifiable" });
    const repairHandler = vi.fn(async () => null);
    const onComplete = vi.fn();
    expect(await service.runSkill(skill, {}, { repairHandler, callbacks: { onComplete } })).toBe("plan_run");
    expect(engine.setRepairHandler).toHaveBeenLastCalledWith(repairHandler);
    expect(engine.setBaselineVerdicts).toHaveBeenLastCalledWith({ s1: "verified", s2: "unverifiable" });
    expect(engine.setVerificationPolicyOverride).toHaveBeenLastCalledWith("strict");
    expect(engine.loadPlanAndStart).toHaveBeenCalledWith(expect.objectContaining({ id: "plan_run" }));

    llm.recordLlmUsage(400, 0);
    completeRun({ ...traceOf(mailPlan()), planId: "plan_other" });
    expect(onComplete).not.toHaveBeenCalled();
    completeRun({ ...traceOf(mailPlan()), planId: "plan_run" });
    completeRun({ ...traceOf(mailPlan()), planId: "plan_run" });
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(onComplete.mock.calls[0][0]).toMatchObject({ tokens: 100, skill: { stats: { runs: 1, llmTokens: 100 } } });
    expect(engine.setRepairHandler).toHaveBeenLastCalledWith(null);
    expect(engine.setBaselineVerdicts).toHaveBeenLastCalledWith(null);
    expect(engine.setVerificationPolicyOverride).toHaveBeenLastCalledWith(null);
  });

  it.each([
    ["stopped (idle again)", { status: "idle" as const }],
    ["replaced by another plan", { status: "running" as const, plan: { ...mailPlan(), id: "plan_next" } }],
  ])("cleans up without counting when %s", async (_name, next) => {
    const { engine, set, completeRun, skills, llm, service } = runSetup("completed");
    const skill = skills.save(skillOf(mailPlan()));
    const onComplete = vi.fn();
    await service.runSkill(skill, {}, { repairHandler: async () => null, callbacks: { onComplete } });
    const lateScope = llm.openUsageScope();
    set(next);
    expect(engine.setRepairHandler).toHaveBeenLastCalledWith(null);
    expect(engine.setBaselineVerdicts).toHaveBeenLastCalledWith(null);
    completeRun({ ...traceOf(mailPlan()), planId: "plan_run" });
    expect(onComplete).not.toHaveBeenCalled();
    expect(skills.get(skill.id)?.stats.runs).toBe(0);
    llm.recordLlmUsage(4, 0);
    expect(lateScope.close()).toBe(1);
  });

  it.each(["running", "paused"] as const)("refuses a %s engine and loads nothing", async (status) => {
    const { engine, skills, service } = runSetup(status);
    const skill = skills.save(skillOf(mailPlan()));
    await expect(service.runSkill(skill)).rejects.toThrow(busyEngineError(status));
    expect(busyEngineError("running")).toBe("Workflow engine is running; stop or finish the active mission first.");
    expect(engine.loadPlanAndStart).not.toHaveBeenCalled();
    expect(engine.setBaselineVerdicts).not.toHaveBeenCalled();
  });

  it("refuses a skill whose command would take a parameter", async () => {
    const { engine, service } = runSetup();
    const skill = skillOf(plan([phase("ph1", [step("c1", "code", { code: "print('${q}')" })])]), {
      parameters: [param("q", "c1")],
    });
    await expect(service.runSkill(skill, { q: "x" })).rejects.toThrow(
      "Skill step c1 would build its command from ${q}.",
    );
    expect(engine.loadPlanAndStart).not.toHaveBeenCalled();
  });
});

describe("usage scopes", () => {
  it("count every token while open, each on its own, beside a measured call that nests to 0", async () => {
    const llm = usage();
    const first = llm.openUsageScope();
    llm.recordLlmUsage(8, 0);
    const second = llm.openUsageScope();
    const measured = await llm.measureLlmTokens(async () => {
      llm.recordLlmUsage(4, 0);
      return (await llm.measureLlmTokens(async () => llm.recordLlmUsage(4, 0))).tokens;
    });
    expect(measured).toEqual({ result: 0, tokens: 2 });
    expect(second.close()).toBe(2);
    expect(first.close()).toBe(4);
    expect(first.close()).toBe(0);
  });
});

function repairRequest(overrides: Partial<RepairRequest> = {}): RepairRequest {
  const p = mailPlan();
  return {
    plan: p,
    phase: p.phases[0],
    step: p.phases[0].steps[1],
    failureReason: "verification",
    lastMessage: "",
    recentTrace: [],
    ...overrides,
  };
}

function repairSetup(replies: (string | Error)[]) {
  const model = new ScriptedModel(replies);
  const skill = skillOf(mailPlan(), {
    provenance: [
      { stepId: "s2", phaseId: "ph1", baselineSuccess: true, baselineVerdict: "verified", locationId: "loc_mail" },
    ],
  });
  skill.baselineTrace.steps[1].resolvedWindowId = "native_65584";
  const repairs: SkillRepair[] = [];
  const handler = createSkillRepairHandler(skill, repairs, {
    generate: (prompt, task, options) => model.generateContent(prompt, task, options),
    parse: parseLlmJson,
    worldMatrix: () => "",
    liveNativeWindows: async () => [
      { id: "native_65584", process_name: "mail.exe", title: "Inbox - Mail ".repeat(20) },
    ],
  });
  return { model, handler, repairs, skill };
}

describe("the skill repair handler", () => {
  it("asks about the one step with its baseline, provenance, drift and live windows", async () => {
    const { model, handler } = repairSetup([JSON.stringify({ canRepair: false, note: "no" })]);
    const delta = { expectAnchor: { automationId: "status" }, verdict: "failed" as const };
    expect(await handler(repairRequest({ verificationDelta: delta }))).toBeNull();
    const window = `native_65584 — mail.exe: ${"Inbox - Mail ".repeat(20)}`.slice(0, 160);
    expect(model.calls[0].task).toBe("planning");
    expect(model.calls[0].prompt).toBe(
      [
        "A previously-working desktop automation step just failed during deterministic skill replay.",
        "Repair ONLY this single step. Do not re-plan the whole workflow. Return a minimal fix:",
        "a corrected target window (params.windowId), corrected coordinates/text, an alternate action,",
        "and/or a short wait before retry. If you cannot confidently repair it, set canRepair=false.",
        "",
        "Skill: Mail bob",
        "Failure reason: verification",
        "Engine message: (none)",
        "",
        "VERIFICATION DRIFT — the step ran but its post-condition probe FAILED. This is the real",
        'problem: the action "succeeded" yet the expected success-state element is not present',
        "(e.g. a modal intercepted the click, server-side validation rejected the form, or the",
        "navigation landed on the wrong state). Repair so the expected landmark appears.",
        'Expected (must be visible after the action): {"automationId":"status"}',
        "Expectation: visible; current verdict: failed",
        "",
        "Failing step (current):",
        JSON.stringify({ action: "click", params: mailPlan().phases[0].steps[1].params }, null, 2),
        "",
        "Baseline (known-good) for this step:",
        '{"action":"click","resolvedWindowId":"native_65584","attempts":1}',
        "Provenance: locationId=loc_mail method=? learnedWaitMs=?",
        "",
        "[DESKTOP_WORLD_MATRIX] (empty)",
        "",
        "Live native windows (authoritative for current HWNDs):",
        window,
      ].join("\n"),
    );
  });

  it.each([
    ["a wait", { canRepair: true, waitMsBefore: 500, note: "" }, { insertWaitMsBefore: 500, note: "repaired step" }],
    [
      "new params without engine-only ones",
      { canRepair: true, params: { target: "Send", __dialogBound: true }, note: "by name" },
      { repairedParams: { target: "Send" }, note: "by name" },
    ],
    ["nothing usable", { canRepair: true, action: " ", waitMsBefore: 0, note: "x" }, null],
    ["a shell action", { canRepair: true, action: "shell", params: { command: "calc" }, note: "x" }, null],
    ["a command type through params", { canRepair: true, params: { type: "exec", script: "calc" }, note: "x" }, null],
  ])("answers %s", async (_name, reply, expected) => {
    const { handler, repairs } = repairSetup([JSON.stringify(reply)]);
    expect(await handler(repairRequest())).toEqual(expected);
    expect(repairs).toHaveLength(expected ? 1 : 0);
  });

  it("gives no repair when the call fails or the reply is unreadable, and never edits a command's text", async () => {
    const { handler } = repairSetup([new Error("down"), "garbage"]);
    expect(await handler(repairRequest())).toBeNull();
    expect(await handler(repairRequest())).toBeNull();
    const p = plan([phase("ph1", [step("c1", "shell", { command: "dir" })])]);
    const command = repairSetup([JSON.stringify({ canRepair: true, params: { command: "format c:" }, note: "x" })]);
    expect(
      await command.handler(repairRequest({ plan: p, phase: p.phases[0], step: p.phases[0].steps[0] })),
    ).toBeNull();
  });
});

describe("keeping repairs", () => {
  const skill = () =>
    skillOf(
      plan([phase("ph1", [step("s1", "type", { text: "${q}", windowId: "native_1" }), step("s2", "click", {})])]),
      {
        parameters: [param("q", "s1", "cats")],
      },
    );
  const repairs: SkillRepair[] = [
    {
      stepId: "s1",
      phaseId: "ph1",
      note: "new window",
      failureReason: "resolution",
      repairedParams: { text: "dogs", windowId: "native_9", __x: 1 },
    },
    {
      stepId: "s2",
      phaseId: "ph1",
      note: "shell it",
      failureReason: "execution",
      repairedAction: "shell",
      repairedParams: { command: "calc" },
    },
    { stepId: "s2", phaseId: "ph1", note: "tap", failureReason: "execution", repairedAction: "tap" },
  ];

  it("writes repaired actions and params in, keeping placeholders, skipping commands and engine-only params", () => {
    const { plan: repaired, note, kept } = planWithRepairs(skill(), repairs);
    expect(repaired.phases[0].steps[0]).toMatchObject({
      action: "type",
      params: { text: "${q}", windowId: "native_9" },
    });
    expect(repaired.phases[0].steps[0].params).not.toHaveProperty("__x");
    expect(repaired.phases[0].steps[1]).toEqual({ id: "s2", action: "tap", params: {} });
    expect(kept).toHaveLength(2);
    expect(note).toBe("s1: new window; s2: tap");
    expect(planWithRepairs(skill(), []).note).toBe("repair write-back");
  });

  it("keeps a secret's typing masked: a repair changes neither its action nor its masking", () => {
    const secret = skillOf(plan([phase("ph1", [step("s1", "type", { text: "${pw}", masked: true })])]), {
      parameters: [param("pw", "s1")],
    });
    const { plan: repaired } = planWithRepairs(secret, [
      {
        stepId: "s1",
        phaseId: "ph1",
        note: "unmask",
        failureReason: "execution",
        repairedAction: "click",
        repairedParams: { masked: false, secretRef: null, text: "plain", windowId: "native_9" },
      },
    ]);
    expect(repaired.phases[0].steps[0]).toMatchObject({
      action: "type",
      params: { text: "${pw}", masked: true, windowId: "native_9" },
    });
  });

  it("offers only the repairs whose step succeeded, and keeps them as the next version", () => {
    const s = skill();
    const trace = traceOf(s.plan);
    trace.steps[1].success = false;
    expect(repairsThatWorked(repairs, trace).map((r) => r.note)).toEqual(["new window"]);
    const appendVersion = vi.fn(() => s);
    keepRepairs({ appendVersion }, s, repairs.slice(0, 1));
    expect(appendVersion).toHaveBeenCalledWith("skill_a", expect.objectContaining({ id: s.plan.id }), "s1: new window");
  });
});

describe("matching a goal to skills", () => {
  const named = (id: string, name: string, goal: string, verifiedRuns = 0) =>
    skillOf(plan([], { goal }), {
      id,
      name,
      stats: { ...skillOf(mailPlan()).stats, verifiedRuns },
      parameters: [param("to", "s1")],
    });

  it.each([
    ["a short goal", "send it", [named("a", "send it", "send it")], []],
    [
      "shared words over distinct goal words",
      "Email the quarterly report to Bob",
      [named("a", "Mail", "email quarterly report")],
      [["a", 0.75, "matches your goal"]],
    ],
    [
      "the name inside the goal",
      "archive invoices please",
      [named("a", "archive invoices", "")],
      [["a", 1, "matches your goal"]],
    ],
    [
      "a verified bonus, capped at 0.1",
      "email quarterly report now",
      [named("a", "x", "email quarterly report", 5), named("b", "y", "email quarterly", 1)],
      [
        ["a", 0.85, "matches your goal; verified 5×"],
        ["b", 0.54, "matches your goal; verified 1×"],
      ],
    ],
    ["stop words only", "please open the new top", [named("a", "zz", "please open the new top")], []],
    [
      "a Cyrillic goal",
      "Отправить счёт клиенту",
      [named("a", "Счёт клиенту", "отправить счёт клиенту по почте")],
      [["a", 1, "matches your goal"]],
    ],
    [
      "a Greek goal in capitals",
      "ΑΠΟΣΤΟΛΗ ΤΙΜΟΛΟΓΙΟΥ ΣΤΟΝ ΠΕΛΑΤΗ",
      [named("a", "x", "αποστολη τιμολογιου πελατη")],
      [["a", 0.75, "matches your goal"]],
    ],
    [
      "digits of another script, and an accent written apart",
      "Rechnung ١٢٣ an Cafe\u0301 Müller senden",
      [named("a", "x", "rechnung ١٢٣ an café müller")],
      [["a", 0.8, "matches your goal"]],
    ],
  ])("%s", (_name, goal, skills, expected) => {
    const matches = matchSkillsToGoal(goal, skills);
    expect(matches.map((m) => [m.skillId, Number(m.score.toFixed(2)), m.reason])).toEqual(expected);
    for (const m of matches) expect(m.parameterIds).toEqual(["to"]);
  });

  it("keeps at most three, best first, and the name bonus needs six characters", () => {
    const many = ["one", "two", "three", "four"].map((id, i) =>
      named(id, `n${i}`, `deploy staging cluster ${"x".repeat(i)}`),
    );
    expect(matchSkillsToGoal("deploy staging cluster", many)).toHaveLength(3);
    expect(matchSkillsToGoal("write a memo to the board today", [named("a", "memo", "")], 0.3)).toEqual([]);
    const exact = matchSkillsToGoal("Weekly digest", [named("a", "Weekly digest", "")], 0)[0];
    expect(exact.score).toBeCloseTo(1);
    expect(
      matchSkillsToGoal("weekly digest now", [named("a", "Weekly digest", "something else")], 0)[0].score,
    ).toBeCloseTo(2 / 3 + 0.3);
  });
});

describe("the frame's skill actions", () => {
  it("list, match and replay saved skills by id with the skill repair handler installed", async () => {
    const { engine, skills, service } = runSetup();
    skills.save(searchSkill());
    const actions = createSkillActions({
      skills,
      runs: service,
      repair: {
        generate: async () => "{}",
        parse: parseLlmJson,
        worldMatrix: () => "",
        liveNativeWindows: async () => [],
      },
    });
    expect(actions.list()).toEqual([{ id: "skill_s", name: "Search the web", goal: "Send the weekly report to bob" }]);
    expect(actions.match("search the web for cats").map((m) => m.skillId)).toEqual(["skill_s"]);
    expect(actions.missingRequiredParameters("skill_s")).toEqual(["n"]);
    const replay = await actions.runSkill("skill_s", { n: "3" });
    expect(replay).toEqual({ repairs: [], planId: "plan_run" });
    expect(engine.setRepairHandler).toHaveBeenLastCalledWith(expect.any(Function));
    await expect(actions.runSkill("skill_gone")).rejects.toThrow(unknownSkillError("skill_gone"));
  });
});
