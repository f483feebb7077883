import { describe, expect, it } from "vitest";
import { LlmUsage } from "../../models/llmUsage";
import type { MissionStep } from "../../plan/planTypes";
import type { PostState } from "../../plan/postState";
import { ScriptedModel } from "../../testing/scriptedModel";
import type { UiElementMemory } from "../../worldModel/worldState";
import { selectCriticalSteps } from "./criticalSteps";
import { GATE_TEXTS, evaluateDistillGate } from "./distillGate";
import { deriveElementProbe } from "./elementProbe";
import { annotatePlanForSkill } from "./planAnnotation";
import { distillSkill, skillFromDraft } from "./skillDistiller";
import { parameterPrompt } from "./skillParameters";
import { mailPlan, phase, plan, step, traceOf, traceStep } from "./skill.testkit";
import type { SkillWorldModel } from "./skillWorld";
import { isVolatileValue } from "./volatileValues";
import { verifySpecFromPostState } from "./postStateChecks";

const identity = (fields: Partial<{ automationId: string; name: string; controlType: string }>) => ({
  automationId: null,
  name: null,
  controlType: null,
  className: null,
  frameworkId: null,
  ancestorPath: [],
  bounds: null,
  ...fields,
});

function postState(overrides: Partial<PostState> = {}): PostState {
  return {
    foreground: { windowId: "native_65584", fingerprint: "fp_mail", title: "Inbox - Mail", processName: "mail.exe" },
    appeared: [],
    disappeared: [],
    capturedAt: 1,
    captureLatencyMs: 1,
    partial: false,
    ...overrides,
  };
}

const usageFor = () =>
  new LlmUsage({ storage: null, now: () => 0, timers: { setTimeout: () => 0, clearTimeout: () => {} } });

/** A model whose every reply is counted by the usage record, as the real model service does. */
function countedModel(replies: (string | Error)[], usage = usageFor()) {
  const scripted = new ScriptedModel(replies);
  return {
    usage,
    calls: scripted.calls,
    model: {
      generateContent: async (prompt: string, task: string, options?: unknown) => {
        const reply = await scripted.generateContent(prompt, task, options);
        usage.recordLlmUsage(prompt.length, reply.length);
        return reply;
      },
    },
  };
}

function world(elements: UiElementMemory[] = [], wait = 1500): SkillWorldModel {
  return {
    findLocationByLastNativeWindowId: (id) =>
      id === "native_65584"
        ? {
            id: "loc_mail",
            fingerprint: "fp_mail",
            displayName: "Mail",
            lastNativeWindowId: id,
            lastSeenAt: 0,
            tags: [],
            scope: "host",
          }
        : undefined,
    getAnchorForNativeWindowId: (id) =>
      id === "native_65584"
        ? { program: { type: "program", id: "prog_mail", locations: ["loc_mail"] }, confidence: "high" }
        : { confidence: "low" },
    getEntitiesForLocation: () => ({}),
    getReadinessWaitMs: () => wait,
    locationElements: (id) => (id === "loc_mail" ? elements : []),
  };
}

describe("the distillation gate", () => {
  const p = plan([
    phase("ph1", [step("a", "click", { target: "x" }), step("b", "navigate", { url: "https://example.com/x" })]),
    phase("ph2", [step("c", "type", { text: "hi" })]),
  ]);
  const drifty = () => {
    const trace = traceOf(p, { a: "failed", b: "unverifiable", c: "unverifiable" }, { outcome: "failed" });
    trace.steps[0].success = false;
    trace.steps[2].repaired = true;
    return trace;
  };

  it.each([
    ["standard", [], 2, "verify (vision) or waive each in the review diff."],
    ["strict", [], 2, "strict policy requires a real verdict before distilling."],
    ["standard", ["b"], 1, "verify (vision) or waive each in the review diff."],
    ["lenient", [], 0, ""],
  ] as const)("lists the reasons in rule order under %s, waived %j", (policy, waived, unverified, closing) => {
    const gate = evaluateDistillGate(drifty(), { policy, plan: p, waivedStepIds: waived });
    const expected = [
      GATE_TEXTS.incomplete,
      "1 step(s) failed during the run (skipped under failure policy).",
      "1 step(s) needed LLM repair — baseline is not purely deterministic.",
      "1 verification check(s) failed (post-condition did not hold).",
    ];
    if (unverified > 0) expected.push(`${unverified} task-critical step(s) could not be verified — ${closing}`);
    expect(gate).toMatchObject({ ok: false, policy, reasons: expected });
  });

  it("is clean for a verified completed run, and lists every trace step without a plan", () => {
    expect(evaluateDistillGate(traceOf(p), { plan: p })).toMatchObject({ ok: true, reasons: [], policy: "standard" });
    const gate = evaluateDistillGate(traceOf(p, { a: "unverifiable" }));
    expect(gate.criticalVerdicts.map((v) => [v.stepId, v.verdict, v.noCheapProbe])).toEqual([
      ["a", "unverifiable", false],
      ["b", "verified", false],
      ["c", "verified", false],
    ]);
    expect(gate.reasons).toEqual([GATE_TEXTS.unverified(1, "standard")]);
  });

  it("lets a step's own flag override the selection, both ways", () => {
    const flagged = plan([
      phase("ph1", [
        step("w", "wait", { ms: 100 }, { taskCritical: true }),
        step("k", "click", { target: "Send" }, { taskCritical: false }),
      ]),
    ]);
    const gate = evaluateDistillGate(traceOf(flagged, { w: "unverifiable", k: "unverifiable" }), { plan: flagged });
    expect(gate.criticalVerdicts.map((v) => [v.stepId, v.noCheapProbe])).toEqual([["w", true]]);
  });
});

describe("task-critical steps", () => {
  it.each([
    ["the last input only", [step("1", "click"), step("2", " Type "), step("3", "wait")], {}, ["2"]],
    [
      "navigations and captures",
      [
        step("1", "navigate"),
        step("2", "wait", {}, { outputCapture: { method: "page_text", format: "text", storageKey: "k" } }),
        step("3", "keys"),
      ],
      {},
      ["3", "1", "2"],
    ],
    [
      "an approval phase's last step, even a wait",
      [step("1", "press"), step("2", "wait")],
      { requiresApproval: true },
      ["1", "2"],
    ],
    ["nothing in an empty approval phase", [], { requiresApproval: true }, []],
  ])("%s", (_name, steps, extra, expected) => {
    expect([...selectCriticalSteps(phase("p", steps as MissionStep[], extra))]).toEqual(expected);
  });
});

describe("volatile values", () => {
  it.each([
    ["", true],
    ["  ", true],
    ["1,234.50", true],
    ["-1,234", true],
    ["42", true],
    ["+3.5", true],
    ["9:41", true],
    ["09:41:07 p.m.", true],
    ["11:05am", true],
    ["2026-12-16", true],
    ["2026/12/16 09:41", true],
    ["16.12.26", true],
    ["16-12-2026", true],
    ["$5", true],
    ["€12,00", true],
    ["0123456789abcdef", true],
    ["Quarterly report", false],
    ["0123456789abcde", false],
    ["$ sign", false],
    ["1,23", false],
    ["example.com/a", false],
  ])("%j → %s", (value, volatile) => expect(isVolatileValue(value)).toBe(volatile));
});

describe("step checks from the post-state", () => {
  const fp = { kind: "foreground_fingerprint", expected: "fp_mail", stability: "high" };
  const to = identity({ automationId: "toField", name: "To", controlType: "Edit" });
  it.each([
    [
      "type, observed value",
      step("t", "type", { text: "bob" }),
      { targetElement: { identity: to, value: "bob", enabled: true, visible: true } },
      [fp, { kind: "element_value", target: { automationId: "toField" }, expected: "bob", stability: "high" }],
    ],
    [
      "type, volatile observed value",
      step("t", "type", { text: "42" }),
      { targetElement: { identity: to, value: "42", enabled: true, visible: true } },
      [fp, { kind: "element_value", target: { automationId: "toField" }, expected: "42", stability: "low" }],
    ],
    [
      "type, no observed value: the step's text",
      step("t", "type", { text: "bob" }),
      {
        targetElement: {
          identity: identity({ name: "To", controlType: "Edit" }),
          value: null,
          enabled: true,
          visible: true,
        },
      },
      [fp, { kind: "element_value", target: { name: "To", controlType: "Edit" }, expected: "bob", stability: "low" }],
    ],
    [
      "masked type: no value check",
      step("t", "type", { text: "hunter2", masked: true }),
      { targetElement: { identity: to, value: "hunter2", enabled: true, visible: true } },
      [fp],
    ],
    [
      "secret type: no value check",
      step("t", "type", { secretRef: "vault:pw" }),
      { targetElement: { identity: to, value: "x", enabled: true, visible: true } },
      [fp],
    ],
    [
      "type into an unaddressable element",
      step("t", "type", { text: "bob" }),
      { targetElement: { identity: identity({ name: "To" }), value: "bob", enabled: true, visible: true } },
      [fp],
    ],
    [
      "click",
      step("c", "click", {}),
      {
        targetElement: {
          identity: identity({ automationId: "sendButton" }),
          value: null,
          enabled: true,
          visible: true,
        },
        focusedElement: {
          identity: identity({ name: "Message", controlType: "Edit" }),
          value: null,
          enabled: true,
          visible: true,
        },
      },
      [
        fp,
        { kind: "element_appears", target: { automationId: "sendButton" }, stability: "high" },
        { kind: "focus_on", target: { name: "Message", controlType: "Edit" }, stability: "high" },
      ],
    ],
    [
      "navigate: host and path",
      step("n", "navigate", { url: "https://example.com/a/b?q=1#top" }),
      {},
      [fp, { kind: "url_contains", expected: "example.com/a/b", stability: "high" }],
    ],
    [
      "navigate: root path left out, scheme added",
      step("n", "navigate", { href: " example.com/ " }),
      {},
      [fp, { kind: "url_contains", expected: "example.com", stability: "high" }],
    ],
    [
      "navigate: unparsable",
      step("n", "navigate", { url: "http://exa mple.com/x?y" }),
      {},
      [fp, { kind: "url_contains", expected: "exa mple.com/x", stability: "high" }],
    ],
    [
      "navigate: a hex token → the title",
      step("n", "navigate", { url: "https://0123456789abcdef0123" }),
      {},
      [fp, { kind: "window_title_contains", expected: "Inbox - Mail", stability: "low" }],
    ],
  ])("%s", (_name, s, post, checks) => {
    expect(verifySpecFromPostState(s, postState(post as Partial<PostState>))).toEqual({
      tier: "auto",
      postconditions: checks,
    });
  });

  it("yields nothing without a check", () => {
    const bare = postState({ foreground: { windowId: "", fingerprint: "", title: "12:30", processName: "" } });
    expect(verifySpecFromPostState(step("n", "navigate", { url: "" }), bare)).toBeNull();
    expect(verifySpecFromPostState(step("w", "wait", {}), bare)).toBeNull();
  });
});

describe("the derived element probe", () => {
  const seen = (fields: Partial<UiElementMemory>): UiElementMemory => ({
    automationId: null,
    name: null,
    controlType: null,
    frameworkId: null,
    seenCount: 1,
    lastSeenAt: 0,
    ...fields,
  });
  const probe = (
    anchor: object | undefined,
    post: object | undefined,
    location?: string,
    elements: UiElementMemory[] = [],
  ) =>
    deriveElementProbe(
      step("s9", "click", { windowId: "native_65584" }),
      traceStep(step("s9", "click"), "ph1", undefined, {
        elementAnchor: anchor as never,
        postElementAnchor: post as never,
        resolvedWindowId: "native_1",
      }),
      location,
      world(elements),
    )?.elementProbe;

  it.each([
    [
      "anchor, appeared after the post anchor",
      { automationId: "send" },
      { name: "Sent" },
      undefined,
      [],
      { anchor: { automationId: "send" }, appearedAfter: { name: "Sent" } },
    ],
    [
      "the post anchor alone",
      { className: "x" },
      { name: "Sent" },
      undefined,
      [],
      { anchor: { name: "Sent" }, appearedAfter: { name: "Sent" } },
    ],
    ["the anchor alone", { controlType: "Button" }, {}, undefined, [], { anchor: { controlType: "Button" } }],
    [
      "the location's most-seen element with an automation id",
      undefined,
      undefined,
      "loc_mail",
      [
        seen({ name: "Often", seenCount: 9 }),
        seen({ automationId: "a1", seenCount: 2 }),
        seen({ automationId: "a2", controlType: "Edit", seenCount: 5 }),
      ],
      { anchor: { automationId: "a2", controlType: "Edit" } },
    ],
    [
      "else by name",
      undefined,
      undefined,
      "loc_mail",
      [seen({ name: "One", seenCount: 1 }), seen({ name: "Two", frameworkId: "Win32", seenCount: 3 })],
      { anchor: { name: "Two", frameworkId: "Win32" } },
    ],
  ])("%s", (_name, anchor, post, location, elements, expected) => {
    expect(probe(anchor, post, location, elements)).toEqual({
      windowId: "native_65584",
      expect: "visible",
      ...expected,
    });
  });

  it("is nothing without anchors or recorded elements, and otherwise a derived element-state capture", () => {
    expect(probe(undefined, undefined, "loc_other")).toBeUndefined();
    expect(probe(undefined, undefined)).toBeUndefined();
    const capture = deriveElementProbe(step("s9", "click", { elementAnchor: { name: "Send" } }), undefined, undefined);
    expect(capture).toEqual({
      method: "element_state",
      format: "text",
      storageKey: "verify_s9",
      derived: true,
      elementProbe: { anchor: { name: "Send" }, expect: "visible" },
    });
  });
});

describe("plan annotation", () => {
  it("writes resolved windows, learned waits, probes and post-state checks, with one provenance entry per step", () => {
    const source = plan([
      phase("ph1", [
        step("w", "sleep", { windowId: "native_65584", duration: 200 }),
        step("t", "type", { text: "bob" }),
        step("c", "click", { windowId: "native_2" }),
        step("x", "navigate", {}),
      ]),
    ]);
    const trace = traceOf(source, { c: "unverifiable", x: "unverifiable" });
    trace.steps[1].resolvedWindowId = "native_65584";
    trace.steps[1].postState = postState({
      targetElement: { identity: identity({ automationId: "toField" }), value: "bob", enabled: true, visible: true },
    });
    trace.steps[2].elementAnchor = { automationId: "send" };
    trace.steps[2].locationId = "loc_given";
    trace.steps.pop(); // "x" never ran
    const { plan: annotated, provenance, derivedVerifyStepIds } = annotatePlanForSkill(source, trace, world([], 2400));
    const [w, t, c, x] = annotated.phases[0].steps;
    expect(source.phases[0].steps[0].params).toEqual({ windowId: "native_65584", duration: 200 });
    expect(w.params).toEqual({ windowId: "native_65584", duration: 2400, ms: 2400 });
    expect(t.params.windowId).toBe("native_65584");
    expect(t.verify?.postconditions.map((check) => check.kind)).toEqual(["foreground_fingerprint", "element_value"]);
    expect(c.outputCapture?.elementProbe).toEqual({
      windowId: "native_2",
      anchor: { automationId: "send" },
      expect: "visible",
    });
    expect(x.taskCritical).toBe(true);
    expect([...derivedVerifyStepIds]).toEqual(["t"]);
    expect(provenance).toEqual([
      {
        stepId: "w",
        phaseId: "ph1",
        baselineSuccess: true,
        baselineVerdict: "verified",
        locationId: "loc_mail",
        learnedWaitMs: 2400,
        resolutionMethod: "dwm_fingerprint",
      },
      {
        stepId: "t",
        phaseId: "ph1",
        baselineSuccess: true,
        baselineVerdict: "verified",
        locationId: "loc_mail",
        resolutionMethod: "dwm_fingerprint",
      },
      {
        stepId: "c",
        phaseId: "ph1",
        baselineSuccess: true,
        baselineVerdict: "unverifiable",
        locationId: "loc_given",
        resolutionMethod: "dwm_fingerprint",
        derivedProbe: true,
        taskCritical: true,
      },
      { stepId: "x", phaseId: "ph1", baselineSuccess: false, baselineVerdict: "unverifiable", taskCritical: true },
    ]);
  });

  it("keeps a step check the plan already had and leaves out what the world model does not know", () => {
    const own = { tier: "auto", postconditions: [{ kind: "url_contains", expected: "a" }] };
    const source = plan([
      phase("ph1", [step("n", "navigate", { windowId: "w1", url: "https://a.test" }, { verify: own })]),
    ]);
    const trace = traceOf(source);
    trace.steps[0].postState = postState();
    const { plan: annotated, provenance } = annotatePlanForSkill(source, trace);
    expect(annotated.phases[0].steps[0].verify).toEqual(own);
    expect(provenance[0]).toEqual({
      stepId: "n",
      phaseId: "ph1",
      baselineSuccess: true,
      baselineVerdict: "verified",
      taskCritical: true,
      resolutionMethod: "exact_id",
    });
  });
});

describe("the parameter pass", () => {
  const reply = (items: object[]) => JSON.stringify({ items });

  it("makes no model call without literals", async () => {
    const { model, calls, usage } = countedModel([]);
    const source = plan([phase("ph1", [step("t", "type", { text: "${to}" }), step("c", "click", { target: "Send" })])]);
    const result = await distillSkill(source, traceOf(source), {}, { model, usage });
    expect(calls).toEqual([]);
    expect(result).toMatchObject({ tokensUsed: 0, draft: { parameters: [] } });
    expect(result.paramError).toBeUndefined();
  });

  it("sends the exact prompt, cutting long values and leaving placeholders out", async () => {
    const long = "x".repeat(201);
    const source = plan([
      phase("ph1", [
        step("t1", "type", { text: "bob" }),
        step("t2", "type", { text: "Hi ${name}" }),
        step("n1", "navigate", { url: "https://mail.test/compose", command: long }),
      ]),
    ]);
    const { model, calls } = countedModel([reply([])]);
    await distillSkill(source, traceOf(source), {}, { model });
    expect(calls).toHaveLength(1);
    expect(calls[0].task).toBe("planning");
    expect(calls[0].prompt).toBe(
      [
        "You are parameterizing a recorded desktop workflow so it can be re-run with different inputs.",
        "Workflow goal: Send the weekly report to bob",
        "",
        "Below are literal string values the workflow typed or navigated to. For each, decide whether it",
        "is a TASK INPUT that should become a reusable parameter (e.g. a search query, a target URL, a",
        "person name, a filename) versus a FIXED UI affordance that must stay literal (e.g. a menu label,",
        "a keyboard hint, a fixed landing page that is part of the procedure itself).",
        "",
        "Be conservative: when unsure, prefer isParameter=false. A wrong parameterization silently breaks",
        "every future run. Provide a short human label and a kind for the ones you do mark as parameters.",
        "",
        "Candidates:",
        '1. stepId="t1" field="text" action="type" value="bob"',
        '2. stepId="n1" field="url" action="navigate" value="https://mail.test/compose"',
        `3. stepId="n1" field="command" action="navigate" value="${"x".repeat(200)}…"`,
      ].join("\n"),
    );
    expect(parameterPrompt("", [])).toContain("Workflow goal: (none)");
  });

  it("turns the chosen literals into placeholders with unique ids of at most 32 characters", async () => {
    const source = plan([
      phase("ph1", [
        step("t1", "type", { text: "bob" }),
        step("t2", "type", { text: "alice" }),
        step("t3", "type", { text: "report.pdf" }),
        step("t4", "type", { text: "carol" }),
        step("t5", "type", { text: "dave" }),
      ]),
    ]);
    const longLabel = "The recipient's full e-mail address here";
    const { model } = countedModel([
      reply([
        { stepId: "t1", field: "text", isParameter: true, label: "Person name", kind: "text" },
        { stepId: "t2", field: "text", isParameter: true, label: "person  NAME!" },
        { stepId: "t3", field: "text", isParameter: true, kind: "bogus" },
        { stepId: "t4", field: "text", isParameter: true, label: longLabel },
        { stepId: "t5", field: "text", isParameter: true, label: longLabel },
        { stepId: "t9", field: "text", isParameter: true, label: "ghost" },
        { stepId: "t1", field: "url", isParameter: true, label: "ghost" },
      ]),
    ]);
    const { draft } = await distillSkill(source, traceOf(source), {}, { model });
    expect(draft.parameters.map((p) => [p.id, p.label, p.kind, p.defaultValue])).toEqual([
      ["person_name", "Person name", "text", "bob"],
      ["person_name_2", "person  NAME!", "text", "alice"],
      ["text", "text", "filename", "report.pdf"],
      ["the_recipient_s_full_e_mail_addr", longLabel, "text", "carol"],
      ["the_recipient_s_full_e_mail_ad_2", longLabel, "text", "dave"],
    ]);
    expect(draft.parameters[0].source).toEqual({ phaseId: "ph1", stepId: "t1", paramPath: "text" });
    expect(draft.plan.phases[0].steps.map((s) => s.params.text)).toEqual([
      "${person_name}",
      "${person_name_2}",
      "${text}",
      "${the_recipient_s_full_e_mail_addr}",
      "${the_recipient_s_full_e_mail_ad_2}",
    ]);
    expect(source.phases[0].steps[0].params.text).toBe("bob");
  });

  it("drops a post-state check from a parameterised step but keeps one the plan had", async () => {
    const own = { tier: "auto", postconditions: [{ kind: "focus_on", target: { name: "To" } }] };
    const source = plan([
      phase("ph1", [
        step("t1", "type", { text: "bob" }),
        step("t2", "type", { text: "hello" }, { verify: own }),
        step("t3", "type", { text: "fixed" }),
      ]),
    ]);
    const trace = traceOf(source);
    for (const entry of trace.steps) entry.postState = postState();
    const { model } = countedModel([
      reply([
        { stepId: "t1", field: "text", isParameter: true, label: "to" },
        { stepId: "t2", field: "text", isParameter: true, label: "body" },
      ]),
    ]);
    const { draft } = await distillSkill(source, trace, {}, { model });
    const [t1, t2, t3] = draft.plan.phases[0].steps;
    expect(t1.verify).toBeUndefined();
    expect(t2.verify).toEqual(own);
    expect(t3.verify?.postconditions[0].kind).toBe("foreground_fingerprint");
  });

  it.each([
    ["an unparsable reply", "not json at all", /^Could not parse JSON \(skill\.distill\.params\)/],
    ["a reply without items", "{}", /no items list/],
    ["a failing call", new Error("provider down"), /^provider down$/],
  ])("keeps the skill unparameterised after %s", async (_name, answer, error) => {
    const source = mailPlan();
    const { model } = countedModel([answer]);
    const result = await distillSkill(source, traceOf(source), {}, { model });
    expect(result.paramError).toMatch(error);
    expect(result.draft.parameters).toEqual([]);
    expect(result.draft.plan.phases[0].steps[0].params.text).toBe("bob");
  });

  it("counts the pass's tokens in its own scope", async () => {
    const source = mailPlan();
    const { model, usage } = countedModel([reply([])]);
    const outer = usage.openUsageScope();
    const result = await distillSkill(source, traceOf(source), {}, { model, usage });
    expect(result.tokensUsed).toBeGreaterThan(100);
    expect(outer.close()).toBe(result.tokensUsed);
  });
});

describe("the draft and the skill", () => {
  it("waives, names, takes the recording ids and stores a baseline without run values", async () => {
    const source = mailPlan();
    source.goal = "  ";
    source.metadata = { sourceRecordingId: "rec_1", sourceLiveSessionId: "live_1" };
    source.phases[0].steps[0].params = { secretRef: "vault:to", windowId: "native_65584" };
    const trace = traceOf(source, { s2: "unverifiable" });
    trace.steps[0].runtimeParams = { text: "the real secret", windowId: "native_65584" };
    trace.steps[0].postState = postState({
      targetElement: {
        identity: identity({ automationId: "toField" }),
        value: "the real secret",
        enabled: true,
        visible: true,
      },
    });
    const { draft, gate } = await distillSkill(source, trace, { extractParams: false, waivedStepIds: ["s2"] });
    expect(gate.ok).toBe(true);
    expect(draft).toMatchObject({
      name: "Untitled skill",
      distilledFromPlanId: "plan_base",
      verificationPolicy: "standard",
      verificationPending: true,
      sourceRecordingId: "rec_1",
      sourceLiveSessionId: "live_1",
    });
    expect(draft.provenance[1]).toMatchObject({
      verificationWaived: true,
      derivedProbe: true,
      sourceRecordingId: "rec_1",
      sourceLiveSessionId: "live_1",
    });
    expect(JSON.stringify(draft)).not.toContain("the real secret");
    expect(draft.baselineTrace.steps[0].runtimeParams).toEqual({ secretRef: "vault:to", windowId: "native_65584" });
    expect(draft.baselineTrace.steps[0].postState?.targetElement?.value).toBeNull();
    expect((await distillSkill(source, trace, { name: "  Mail  ", extractParams: false })).draft.name).toBe("Mail");
  });

  it("becomes a version-2 skill with a fresh id, zero stats and no versions", async () => {
    const source = mailPlan();
    const { draft } = await distillSkill(source, traceOf(source), { extractParams: false });
    const skill = skillFromDraft(draft, () => 1234);
    expect(skill).toMatchObject({
      schemaVersion: 2,
      createdAt: 1234,
      updatedAt: 1234,
      versions: [],
      name: source.goal,
    });
    expect(skill.id).toMatch(/^skill_[0-9a-f-]{36}$/);
    expect(Object.values(skill.stats)).toEqual([0, 0, 0, 0, 0, 0, 0]);
    expect("verificationPending" in skill).toBe(false);
    expect(skillFromDraft({ ...draft, verificationPending: true }).verificationPending).toBe(true);
  });
});
