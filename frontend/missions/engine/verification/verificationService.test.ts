import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../../common/clock";
import type { VerificationSettings } from "../../../settings/settingsRecord";
import { isCommandAction } from "../../../plan/actionVocabulary";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan, Postcondition } from "../../../plan/planTypes";
import type { ExecutionRecord, StepOutcome } from "../../../plan/run";
import type { PostState } from "../../../plan/postState";
import type { RepairAnswer, RepairHandler, StepVerdict, VerdictLogEntry } from "../../../plan/verdicts";
import { latestPerStep } from "../../refine/verdictSummary";
import { RunWaitService } from "../../../plan/runWaitService";
import type { VerificationHost } from "../verificationPort";
import { MissionVerification, type VerificationDeps } from "./verificationService";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

const TITLE_PC: Postcondition = { kind: "window_title_contains", expected: "Example Domain", stability: "high" };
const OK: StepOutcome = { success: true, attempts: 1, failureReason: "execution" };

function stateTitled(title: string, fields: Partial<PostState> = {}): PostState {
  return {
    foreground: {
      windowId: "native_5",
      fingerprint: `browser.exe|${title.toLowerCase()}`,
      title,
      processName: "browser.exe",
    },
    appeared: [],
    disappeared: [],
    capturedAt: 0,
    captureLatencyMs: 3,
    partial: false,
    ...fields,
  };
}

function makePlan(steps: MissionStep[]): { plan: MultiWindowMissionPlan; phase: MissionPhase } {
  const phase: MissionPhase = {
    id: "ph1",
    label: "Mail",
    targetApplication: { type: "window_title", value: "Mail" },
    failurePolicy: "abort",
    steps,
  };
  return { plan: { id: "plan_1", goal: "Write to Bob", chatId: "c", phases: [phase] }, phase };
}

const typeStep = (verify?: MissionStep["verify"]): MissionStep => ({
  id: "s1",
  action: "type",
  params: { windowId: "native_5", target: "To", text: "bob" },
  ...(verify ? { verify } : {}),
});

interface Fixture {
  host: VerificationHost;
  logs: string[];
  verdicts: Map<string, StepVerdict>;
  postStates: Map<string, PostState>;
  entries: VerdictLogEntry[];
  redispatch: ReturnType<typeof vi.fn>;
  builtIn: ReturnType<typeof vi.fn>;
  capture: ReturnType<typeof vi.fn>;
  service: MissionVerification;
  runWaits: RunWaitService;
  phase: MissionPhase;
  settings: VerificationSettings;
}

interface FixtureOptions {
  settings?: Partial<VerificationSettings>;
  states?: (windowId: string, call: number) => PostState | null;
  builtIn?: RepairHandler;
  custom?: RepairHandler | null;
  redispatch?: (step: MissionStep) => StepOutcome;
  baseline?: StepVerdict["verdict"];
  verifyCapture?: VerificationDeps["verifyCapture"];
  dialogCheck?: "cleared" | "pause" | "none";
  execution?: ExecutionRecord;
  repairs?: number;
}

function fixture(steps: MissionStep[], options: FixtureOptions = {}): Fixture {
  const { plan, phase } = makePlan(steps);
  const logs: string[] = [];
  const verdicts = new Map<string, StepVerdict>();
  const postStates = new Map<string, PostState>();
  const entries: VerdictLogEntry[] = [];
  let repairsLeft = options.repairs ?? 3;
  const runWaits = new RunWaitService({ now: () => Date.now(), ...browserTimers }, console);
  const redispatch = vi.fn(
    async (_phase: MissionPhase, step: MissionStep): Promise<StepOutcome> =>
      options.redispatch?.(step) ??
      (isCommandAction(step.action)
        ? {
            success: false,
            attempts: 0,
            failureReason: "policy",
            lastMessage: "awaiting approval",
            pause: "shell_command",
          }
        : { ...OK }),
  );
  const host: VerificationHost = {
    goal: plan.goal,
    plan,
    runId: "run_1",
    repairRefusal: () => undefined,
    planOrSkillId: "plan_1",
    runWaits,
    now: () => Date.now(),
    log: (message) => logs.push(message),
    isStale: () => false,
    trace: () => [
      {
        phaseId: "ph1",
        stepId: "s0",
        action: "focus",
        runtimeParams: {},
        attempts: 1,
        success: true,
        elapsedMs: 5,
        verification: { verdict: "verified", method: "element_state" },
      },
    ],
    setStepVerdict: (id, verdict) => void verdicts.set(id, verdict),
    baselineVerdict: () => options.baseline,
    policyOverride: () => null,
    customRepairHandler: () => options.custom ?? null,
    spendMissionRepair: () => (repairsLeft > 0 ? --repairsLeft : null),
    locationIdFor: () => "loc_mail",
    executionRecord: () => options.execution,
    notePostState: (id, state) => void postStates.set(id, state),
    applyRepair: (_phase, step, answer: RepairAnswer) => ({
      ...step,
      action: answer.repairedAction ?? step.action,
      params: { ...step.params, ...(answer.repairedParams ?? {}) },
    }),
    redispatch,
    dialogCheck: async () => options.dialogCheck ?? "none",
  };
  let calls = 0;
  const capture = vi.fn(async (windowId: string) =>
    windowId.startsWith("native_") ? (options.states?.(windowId, calls++) ?? null) : null,
  );
  const builtIn = vi.fn(options.builtIn ?? (async () => null));
  const settings: VerificationSettings = { enforcement: "shadow", policy: "standard", ...options.settings };
  const service = new MissionVerification({
    capturePostState: capture,
    settings: () => settings,
    appendVerdict: (entry) => entries.push(entry),
    verifyCapture:
      options.verifyCapture ?? (async () => ({ verdict: "verified", method: "element_state", confidence: 1 })),
    builtInRepair: builtIn,
    timers: browserTimers,
  });
  return {
    host,
    logs,
    verdicts,
    postStates,
    entries,
    redispatch,
    builtIn,
    capture,
    service,
    runWaits,
    phase,
    settings,
  };
}

async function settle<T>(promise: Promise<T>, ms = 60000): Promise<T> {
  await vi.advanceTimersByTimeAsync(ms);
  return promise;
}

describe("step verification", () => {
  it.each([
    { timeoutMs: 5000, polls: 8, elapsed: 1400 },
    { timeoutMs: 300, polls: 2, elapsed: 200 },
    { timeoutMs: undefined, polls: 8, elapsed: 1400 },
  ])("polls within min(timeoutMs, 1500) every 200 ms: $timeoutMs", async ({ timeoutMs, polls, elapsed }) => {
    const step = typeStep({ tier: "element", postconditions: [{ kind: "element_appears", target: { name: "Sent" } }] });
    if (timeoutMs !== undefined) step.verify!.timeoutMs = timeoutMs;
    const f = fixture([step], { states: () => stateTitled("Inbox - Mail") });
    const outcome = await settle(f.service.verifyPostconditions(f.host, f.phase, step, OK));
    expect(outcome).toEqual(OK);
    expect(f.capture).toHaveBeenCalledTimes(polls);
    expect(f.entries).toHaveLength(1);
    expect(f.entries[0]).toMatchObject({
      outcome: "inconclusive",
      polledMs: elapsed,
      latencyMs: elapsed,
      tierUsed: "element",
    });
    expect(f.entries[0].polledMs).toBeLessThanOrEqual(Math.min(timeoutMs ?? 1500, 1500));
    expect(f.logs).toContain(`Verify s1: inconclusive (shadow, standard, ${elapsed}ms)`);
    expect(f.verdicts.get("s1")).toEqual({ verdict: "unverifiable", method: "element_state" });
    expect(f.postStates.get("s1")?.foreground.title).toBe("Inbox - Mail");
  });

  it("stops polling at the first pass and sets the step verified", async () => {
    const step = typeStep({ tier: "element", postconditions: [{ ...TITLE_PC, stability: "medium" }] });
    const f = fixture([step], {
      states: (_id, call) => stateTitled(call < 2 ? "Loading" : "Example Domain - Sim Browser"),
    });
    await settle(f.service.verifyPostconditions(f.host, f.phase, step, OK));
    expect(f.capture).toHaveBeenCalledTimes(3);
    expect(f.entries[0]).toMatchObject({ outcome: "pass", polledMs: 400, escalatedToVision: false, runId: "run_1" });
    expect(f.verdicts.get("s1")).toEqual({ verdict: "verified", method: "element_state" });
  });

  it("is skipped at once for a window that is not native, with an unverifiable verdict", async () => {
    const step = typeStep({ tier: "element", postconditions: [TITLE_PC] });
    step.params.windowId = "capture_3";
    const f = fixture([step], { states: () => stateTitled("never read") });
    await settle(f.service.verifyPostconditions(f.host, f.phase, step, OK));
    expect(f.capture).toHaveBeenCalledTimes(1);
    expect(f.entries[0]).toMatchObject({ outcome: "skipped", polledMs: 0, checks: [] });
    expect(f.verdicts.get("s1")?.verdict).toBe("unverifiable");
  });

  it("does nothing with enforcement off", async () => {
    const step = typeStep({ tier: "element", postconditions: [TITLE_PC] });
    const f = fixture([step], { settings: { enforcement: "off" }, states: () => stateTitled("x") });
    expect(await f.service.verifyPostconditions(f.host, f.phase, step, OK)).toBe(OK);
    expect(f.capture).not.toHaveBeenCalled();
    expect(f.entries).toEqual([]);
    expect(f.verdicts.size).toBe(0);
  });

  it("writes the workspace fields of an environment step into the verdict", async () => {
    const step = typeStep({ tier: "element", postconditions: [TITLE_PC] });
    const f = fixture([step], {
      states: () => stateTitled("Example Domain"),
      execution: { scope: "environment", environmentId: "ws_1", driverId: "cdp-browser", surfaceId: "page_2" },
    });
    await settle(f.service.verifyPostconditions(f.host, f.phase, step, OK));
    expect(f.entries[0]).toMatchObject({
      scope: "environment",
      environmentId: "ws_1",
      driverId: "cdp-browser",
      surfaceId: "page_2",
    });
  });

  describe("enforcement", () => {
    const failing = () => typeStep({ tier: "element", postconditions: [TITLE_PC] });
    it.each([
      { enforcement: "shadow", policy: "strict", success: true },
      { enforcement: "enforce", policy: "lenient", success: true },
      { enforcement: "enforce", policy: "standard", success: false },
    ] as const)("$enforcement / $policy: success $success", async ({ enforcement, policy, success }) => {
      const step = failing();
      const f = fixture([step], { settings: { enforcement, policy }, states: () => stateTitled("Other") });
      const outcome = await settle(f.service.verifyPostconditions(f.host, f.phase, step, OK));
      expect(outcome.success).toBe(success);
      expect(f.entries[0].outcome).toBe("fail");
      expect(f.verdicts.get("s1")?.verdict).toBe("failed");
      if (!success) {
        expect(outcome.failureReason).toBe("verification");
        expect(f.logs).toContain("Verification enforcement: step s1 failed a postcondition — escalating.");
      }
    });

    it("uses the skill run's policy override", async () => {
      const step = failing();
      const f = fixture([step], {
        settings: { enforcement: "enforce", policy: "strict" },
        states: () => stateTitled("x"),
      });
      f.host.policyOverride = () => "lenient";
      expect((await settle(f.service.verifyPostconditions(f.host, f.phase, step, OK))).success).toBe(true);
      expect(f.logs[0]).toMatch(/^Verify s1: fail \(enforce, lenient, \d+ms\)$/);
    });

    it.each([
      { onFail: "skip", success: true, repairs: 0 },
      { onFail: "abort", success: false, repairs: 0 },
    ])("onFail $onFail", async ({ onFail, success, repairs }) => {
      const step = failing();
      step.verify!.onFail = onFail;
      const f = fixture([step], { settings: { enforcement: "enforce" }, states: () => stateTitled("x") });
      expect((await settle(f.service.verifyPostconditions(f.host, f.phase, step, OK))).success).toBe(success);
      expect(f.builtIn).toHaveBeenCalledTimes(repairs);
    });

    it("escalates to a repair, re-checks once and logs a second verdict with polled 0", async () => {
      const step = failing();
      let repaired = false;
      const f = fixture([step], {
        settings: { enforcement: "enforce" },
        states: () => stateTitled(repaired ? "Example Domain" : "Other"),
        builtIn: async () => ({ repairedParams: { windowId: "native_6" }, note: "other window" }),
        redispatch: () => {
          repaired = true;
          return { ...OK };
        },
      });
      const outcome = await settle(f.service.verifyPostconditions(f.host, f.phase, step, OK));
      expect(outcome).toEqual({ success: true, attempts: 2, failureReason: "execution" });
      expect(f.entries.map((e) => [e.outcome, e.polledMs > 0 || e.outcome === "pass"])).toEqual([
        ["fail", false],
        ["pass", true],
      ]);
      expect(f.entries[1].polledMs).toBe(0);
      expect(f.redispatch.mock.calls[0][1].params.windowId).toBe("native_6");
      expect(f.verdicts.get("s1")?.verdict).toBe("verified");
    });

    it("fails the step when the repaired attempt still fails its check", async () => {
      const step = failing();
      const f = fixture([step], {
        settings: { enforcement: "enforce" },
        states: () => stateTitled("Other"),
        builtIn: async () => ({ repairedParams: { text: "bob" }, note: "again" }),
      });
      const outcome = await settle(f.service.verifyPostconditions(f.host, f.phase, step, OK));
      expect(outcome).toMatchObject({ success: false, failureReason: "verification", attempts: 2 });
      expect(f.entries.map((e) => e.outcome)).toEqual(["fail", "fail"]);
    });
  });
});

describe("wait_for on the host", () => {
  const waitStep = (params: Record<string, unknown>): MissionStep => ({
    id: "w1",
    action: "wait_for",
    params: { windowId: "native_5", ...params },
  });

  it("caps 90000 at 30000, polls every 500 ms and times out", async () => {
    const step = waitStep({ postcondition: TITLE_PC, timeoutMs: 90000 });
    const f = fixture([step], { states: () => stateTitled("Loading") });
    const waits: (string | null)[] = [];
    f.runWaits.subscribe((w) => waits.push(w ? `${w.kind}:${w.label}:${w.totalMs}` : null));
    const outcome = await settle(f.service.waitFor(f.host, f.phase, step), 40000);
    expect(f.logs[0]).toBe("Waiting for window_title_contains (up to 30000ms)...");
    expect(waits).toEqual([null, "wait_for:Waiting for window title contains:30000", null]);
    expect(f.capture).toHaveBeenCalledTimes(61);
    expect(outcome).toEqual({
      success: false,
      attempts: 1,
      failureReason: "verification",
      lastMessage: "wait_for timed out after 30000ms (window_title_contains)",
    });
    expect(f.logs).toContain("wait_for w1: timed out after 30000ms");
    expect(f.entries[0]).toMatchObject({ tierUsed: "element", outcome: "fail", polledMs: 30000 });
    expect(f.verdicts.get("w1")).toEqual({ verdict: "failed", method: "element_state" });
  });

  it("is satisfied as soon as the condition holds", async () => {
    const step = waitStep({ postcondition: TITLE_PC });
    const f = fixture([step], {
      states: (_id, call) => stateTitled(call < 3 ? "Loading" : "Example Domain - Sim Browser"),
    });
    const outcome = await settle(f.service.waitFor(f.host, f.phase, step));
    expect(outcome).toEqual({
      success: true,
      attempts: 1,
      failureReason: "execution",
      lastMessage: "wait_for satisfied in 1500ms",
    });
    expect(f.entries[0].checks[0].observed).toBe('title="Example Domain - Sim Browser"');
    expect(f.logs).toContain("wait_for w1: satisfied after 1500ms");
    expect(f.verdicts.get("w1")?.verdict).toBe("verified");
    expect(f.runWaits.getActive()).toBeNull();
  });

  it("Continue now takes one last look and continues as success, unverifiable", async () => {
    const step = waitStep({ postcondition: TITLE_PC, timeoutMs: 20000 });
    const f = fixture([step], { states: () => stateTitled("Loading") });
    const running = f.service.waitFor(f.host, f.phase, step);
    await vi.advanceTimersByTimeAsync(1200);
    const before = f.capture.mock.calls.length;
    expect(f.runWaits.skip()).toBe(true);
    const outcome = await settle(running, 100);
    expect(f.capture).toHaveBeenCalledTimes(before + 1);
    expect(outcome).toEqual({
      success: true,
      attempts: 1,
      failureReason: "execution",
      lastMessage: "wait_for continued by user after 1200ms",
    });
    expect(f.logs).toContain("wait_for w1: continued by user after 1200ms — window_title_contains not confirmed.");
    expect(f.verdicts.get("w1")).toEqual({ verdict: "unverifiable", method: "element_state" });
  });

  it("a stopped run cancels the wait", async () => {
    const step = waitStep({ postcondition: TITLE_PC });
    const f = fixture([step], { states: () => stateTitled("Loading") });
    const running = f.service.waitFor(f.host, f.phase, step);
    await vi.advanceTimersByTimeAsync(700);
    f.runWaits.cancelAll();
    expect(await settle(running, 100)).toMatchObject({
      success: false,
      lastMessage: "wait_for cancelled (run stopped)",
    });
  });

  it("continues unverifiable without a post-state, and fails without a postcondition", async () => {
    const step = waitStep({ postcondition: TITLE_PC, windowId: "capture_1" });
    const f = fixture([step]);
    expect(await settle(f.service.waitFor(f.host, f.phase, step))).toEqual({
      success: true,
      attempts: 1,
      failureReason: "execution",
      lastMessage: "wait_for skipped (no post-state capture)",
    });
    expect(f.verdicts.get("w1")).toEqual({ verdict: "unverifiable", method: "none" });
    expect(f.logs).toContain("wait_for w1: post-state capture unavailable — continuing (unverifiable).");
    expect(await f.service.waitFor(f.host, f.phase, waitStep({}))).toMatchObject({
      success: false,
      lastMessage: "wait_for step has no postcondition",
    });
  });
});

describe("probe verification and drift", () => {
  const probeStep = (): MissionStep => ({
    id: "p1",
    action: "click",
    params: { windowId: "native_5", target: "Send" },
    outputCapture: {
      method: "element_state",
      format: "text",
      storageKey: "sent",
      elementProbe: { appearedAfter: { name: "Message sent" }, expect: "visible" },
    },
  });
  const verdictsOf = (...verdicts: StepVerdict["verdict"][]) => {
    let call = 0;
    return async (): Promise<StepVerdict> => ({
      verdict: verdicts[Math.min(call++, verdicts.length - 1)],
      method: "element_state",
    });
  };

  it("a verified probe is no drift", async () => {
    const step = probeStep();
    const f = fixture([step]);
    expect(await f.service.verifyProbe(f.host, f.phase, step, OK)).toBe(OK);
    expect(f.logs).toEqual(["Verified step p1: verified (element_state)"]);
  });

  it("unverifiable against a verified baseline is logged drift that leaves the step successful", async () => {
    const step = probeStep();
    const f = fixture([step], { baseline: "verified", verifyCapture: verdictsOf("unverifiable") });
    expect(await f.service.verifyProbe(f.host, f.phase, step, OK)).toEqual(OK);
    expect(f.logs).toContain("Verification drift on step p1 — baseline was verified, now unverifiable.");
    const request = f.builtIn.mock.calls[0][0];
    expect(request.verificationDelta).toEqual({
      appearedAfter: { name: "Message sent" },
      expect: "visible",
      verdict: "unverifiable",
    });
  });

  it("unverifiable without a verified baseline is no drift", async () => {
    const step = probeStep();
    const f = fixture([step], { verifyCapture: verdictsOf("unverifiable") });
    expect(await f.service.verifyProbe(f.host, f.phase, step, OK)).toBe(OK);
    expect(f.builtIn).not.toHaveBeenCalled();
  });

  it("a failed probe without a repair fails the step", async () => {
    const step = probeStep();
    const f = fixture([step], { verifyCapture: verdictsOf("failed") });
    expect(await f.service.verifyProbe(f.host, f.phase, step, OK)).toMatchObject({
      success: false,
      failureReason: "verification",
    });
    expect(f.logs).toContain("Verification drift on step p1 — post-condition probe failed.");
  });

  it("a dialog the guard cleared ends the drift when the probe passes after the re-dispatch", async () => {
    const step = probeStep();
    const f = fixture([step], { verifyCapture: verdictsOf("failed", "verified"), dialogCheck: "cleared" });
    expect(await f.service.verifyProbe(f.host, f.phase, step, OK)).toEqual(OK);
    expect(f.redispatch).toHaveBeenCalledTimes(1);
    expect(f.builtIn).not.toHaveBeenCalled();
    expect(f.verdicts.get("p1")?.verdict).toBe("verified");
  });

  it("a dialog that needs the user pauses with a failed step", async () => {
    const step = probeStep();
    const f = fixture([step], { verifyCapture: verdictsOf("failed"), dialogCheck: "pause" });
    expect(await f.service.verifyProbe(f.host, f.phase, step, OK)).toMatchObject({
      success: false,
      failureReason: "verification",
      pause: "dialog",
    });
  });

  it("repairs a failed probe and fails the step when the probe still fails after it", async () => {
    const step = probeStep();
    const f = fixture([step], {
      verifyCapture: verdictsOf("failed"),
      builtIn: async () => ({ repairedParams: { target: "Send now" }, note: "the button is called Send now" }),
    });
    expect(await f.service.verifyProbe(f.host, f.phase, step, OK)).toMatchObject({
      success: false,
      failureReason: "verification",
    });
    expect(f.logs).toContain("Repairing step p1: the button is called Send now");
  });

  it.each([
    ["a verified probe", ["verified"], [["pass", "element_appears"]], 1],
    [
      "a failed probe repaired into a pass",
      ["failed", "verified"],
      [
        ["fail", "element_appears"],
        ["pass", "element_appears"],
      ],
      1,
    ],
    [
      "a failed probe still failing after the repair",
      ["failed"],
      [
        ["fail", "element_appears"],
        ["fail", "element_appears"],
      ],
      0,
    ],
    ["an unverifiable probe", ["unverifiable"], [["skipped", undefined]], 0],
  ] as const)("%s is in the verdict log under tier probe", async (_name, verdicts, logged, verifiedSteps) => {
    const step = probeStep();
    const f = fixture([step], {
      verifyCapture: verdictsOf(...verdicts),
      builtIn: async () => ({ repairedParams: { target: "Send now" }, note: "renamed" }),
    });
    await f.service.verifyProbe(f.host, f.phase, step, OK);
    expect(f.entries.map((e) => [e.outcome, e.checks[0]?.postcondition.kind])).toEqual(logged);
    expect(f.entries.every((e) => e.tierUsed === "probe" && e.stepId === "p1")).toBe(true);
    const latest = latestPerStep(f.entries).filter(({ entry }) => entry.outcome === "pass");
    expect(latest).toHaveLength(verifiedSteps);
  });

  it("a probe error is unverifiable, logged", async () => {
    const step = probeStep();
    const f = fixture([step], {
      verifyCapture: async () => {
        throw new Error("probe timed out");
      },
    });
    expect(await f.service.verifyProbe(f.host, f.phase, step, OK)).toBe(OK);
    expect(f.logs).toContain("Step verification error (p1): probe timed out");
    expect(f.verdicts.get("p1")).toEqual({ verdict: "unverifiable", method: "none" });
  });
});

describe("self-repair", () => {
  const failedClick: StepOutcome = {
    success: false,
    attempts: 2,
    failureReason: "execution",
    lastMessage: "element not found",
  };
  const clickStep = (id: string): MissionStep => ({
    id,
    action: "click",
    params: { windowId: "native_5", target: "Sned" },
  });
  const fix: RepairHandler = async () => ({ repairedParams: { target: "Send" }, note: "typo in the target" });

  it("spends the budget of 3: the 4th failing step makes no model call", async () => {
    const steps = ["a", "b", "c", "d"].map(clickStep);
    const f = fixture(steps, { builtIn: fix });
    const results = [];
    for (const step of steps) results.push(await f.service.tryRepair(f.host, f.phase, step, failedClick));
    expect(results.map((r) => r.repaired)).toEqual([true, true, true, false]);
    expect(f.builtIn).toHaveBeenCalledTimes(3);
    expect(f.logs).toContain("Mission self-repair: escalating step a to the LLM (2 repair(s) left this run)...");
    expect(f.logs).toContain("Mission self-repair: escalating step c to the LLM (0 repair(s) left this run)...");
    expect(results[0].outcome).toEqual({ success: true, attempts: 3, failureReason: "execution" });
    expect(results[3].outcome).toBe(failedClick);
  });

  it("uses a custom handler first, without spending the budget", async () => {
    const custom = vi.fn(fix);
    const f = fixture([clickStep("a")], { builtIn: fix, custom, repairs: 0 });
    const result = await f.service.tryRepair(f.host, f.phase, clickStep("a"), failedClick);
    expect(result.repaired).toBe(true);
    expect(custom).toHaveBeenCalledTimes(1);
    expect(f.builtIn).not.toHaveBeenCalled();
    expect(custom.mock.calls[0][0]).toMatchObject({
      failureReason: "execution",
      lastMessage: "element not found",
      locationId: "loc_mail",
      recentTrace: [{ stepId: "s0" }],
    });
  });

  it.each([
    { name: "a policy failure", outcome: { ...failedClick, failureReason: "policy" as const }, handler: fix },
    { name: "no answer", outcome: failedClick, handler: async () => null },
    {
      name: "a handler that throws",
      outcome: failedClick,
      handler: async () => {
        throw new Error("provider down");
      },
    },
    {
      name: "repaired params that still cannot run",
      outcome: failedClick,
      handler: async () => ({ repairedAction: "keys", repairedParams: { keys: [] }, note: "press it" }),
    },
    {
      name: "a command whose text holds a placeholder",
      outcome: failedClick,
      handler: async () => ({
        repairedAction: "shell",
        repairedParams: { command: "rm {{captured.path}}" },
        note: "x",
      }),
    },
  ])("no repair for $name", async ({ outcome, handler }) => {
    const f = fixture([clickStep("a")], { builtIn: handler });
    const result = await f.service.tryRepair(f.host, f.phase, clickStep("a"), outcome);
    expect(result).toEqual({ repaired: false, outcome });
    expect(f.redispatch).not.toHaveBeenCalled();
  });

  it("logs a handler error", async () => {
    const f = fixture([clickStep("a")], {
      builtIn: async () => {
        throw new Error("provider down");
      },
    });
    await f.service.tryRepair(f.host, f.phase, clickStep("a"), failedClick);
    expect(f.logs).toContain("Repair handler error: provider down");
  });

  it("a repair into shell goes through the command pause, handed back unchanged", async () => {
    const f = fixture([clickStep("a")], {
      builtIn: async () => ({
        repairedAction: "shell",
        repairedParams: { command: "start mail.exe" },
        note: "relaunch",
      }),
    });
    const result = await f.service.tryRepair(f.host, f.phase, clickStep("a"), failedClick);
    expect(result).toEqual({
      repaired: true,
      outcome: {
        success: false,
        attempts: 0,
        failureReason: "policy",
        lastMessage: "awaiting approval",
        pause: "shell_command",
      },
    });
    expect(f.redispatch.mock.calls[0][1]).toMatchObject({ action: "shell", params: { command: "start mail.exe" } });
  });

  it("holds a repair wait of at most 15000 ms; a cancelled wait is no repair", async () => {
    const f = fixture([clickStep("a")], {
      builtIn: async () => ({ insertWaitMsBefore: 40000, note: "let it load" }),
    });
    const labels: string[] = [];
    f.runWaits.subscribe((w) => w && labels.push(`${w.kind}:${w.label}:${w.totalMs}`));
    const held = f.service.tryRepair(f.host, f.phase, clickStep("a"), failedClick);
    await vi.advanceTimersByTimeAsync(15000);
    expect((await held).repaired).toBe(true);
    expect(labels).toEqual(["repair_wait:Self-repair: settling 15 s before re-attempt:15000"]);

    const cancelled = f.service.tryRepair(f.host, f.phase, clickStep("b"), failedClick);
    await vi.advanceTimersByTimeAsync(100);
    f.runWaits.cancelAll();
    expect((await settle(cancelled, 100)).repaired).toBe(false);
  });

  it("a run stopped while the handler thinks is no repair", async () => {
    const f = fixture([clickStep("a")], { builtIn: fix });
    f.host.isStale = () => true;
    expect((await f.service.tryRepair(f.host, f.phase, clickStep("a"), failedClick)).repaired).toBe(false);
    expect(f.redispatch).not.toHaveBeenCalled();
  });
});
