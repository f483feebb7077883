import { describe, expect, it } from "vitest";
import type { MacroRecording } from "../../macros/macroRecording";
import { LlmUsage } from "../../models/llmUsage";
import type { MissionStep, MultiWindowMissionPlan, Postcondition } from "../../plan/planTypes";
import type { PostState } from "../../plan/postState";
import type { RunTrace, TraceStep } from "../../plan/run";
import { evaluatePostconditions } from "../engine/verification/postconditions";
import { VERDICT_LOG_STORAGE_KEY, VerdictLogService } from "../records/verdictLogService";
import { MemoryStorage } from "../../testing/fakeNative";
import { fakeEngine } from "../../testing/fakeWorkflowEngine";
import { recordedStep, recordingOf } from "../../testing/macroRecordingFixture";
import { manualTimers } from "../../testing/manualTimers";
import { ScriptedModel } from "../../testing/scriptedModel";
import { seededPicks } from "../../testing/seededRandom.mjs";
import { liveDraftSkill, phase, plan, step, traceOf } from "./skill.testkit";
import { bindParameters } from "./skillBinding";
import { distillSkill, skillFromDraft } from "./skillDistiller";
import { SkillRunService } from "./skillRunService";
import { SkillService } from "./skillService";
import type { Skill } from "./skillTypes";
import { foldText, holdsSecret } from "./secretText";

// A secret parameter's value appears in no stored record, in any case and in any member. "Holds"
// is the rule of secretText: case-folded, anywhere for a value of three characters or more, and
// only where it stands whole for a shorter one (a one-letter value is inside almost every word).

const SEED = Number(process.env.SKILL_SECRET_SEED ?? Date.now() % 100_000);
const ROUNDS = 60;
type Picks = ReturnType<typeof seededPicks>;

describe("what holds a secret", () => {
  it.each([
    ["Straße", "SIGNED IN AS STRASSE", true],
    ["ΣΊΣΥΦΟΣ", "σίσυφος — notes", true],
    ["ǅemal", "DŽEMAL", true],
    ["ﬁle42", "FILE42.txt", true],
    ["voice 4", "Invoice 42", true],
    ["a", "a | b", true],
    ["a", "Mail", false],
    ["7", "step 17", false],
    ["Σ", "σ", true],
    ["  ", "anything", false],
  ])("%j in %j: %s", (secret, text, held) => {
    expect(holdsSecret(text, secret)).toBe(held);
  });
});

/** Where the record (any key or value, at any depth) holds the secret, with the text. */
/** The records a stored text holds, when it is a JSON object or list. */
function storedRecords(text: string): unknown {
  if (!/^\s*[[{]/.test(text)) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function heldIn(record: unknown, secret: string): string | undefined {
  const stack: [string, unknown][] = [["", JSON.parse(JSON.stringify(record ?? null))]];
  while (stack.length > 0) {
    const [path, next] = stack.pop()!;
    // A store's text is searched as the records it holds: a short secret such as "4" is no record's
    // text just because a count in the file is 4.
    const parsed = typeof next === "string" ? storedRecords(next) : undefined;
    if (parsed !== undefined) {
      stack.push([path, parsed]);
      continue;
    }
    if (typeof next === "string" && holdsSecret(next, secret)) return `${path}: ${next}`;
    if (Array.isArray(next)) next.forEach((value, i) => stack.push([`${path}[${i}]`, value]));
    else if (typeof next === "object" && next !== null)
      for (const [key, value] of Object.entries(next)) stack.push([`${path}.${key}`, key], [`${path}.${key}`, value]);
  }
  return undefined;
}

const UNICODE = ["Straße", "ΣΊΣΥΦΟΣ", "İstanbul", "ǅemal", "ﬁle42", "Ærøskøbing", "Invoice 42"];
const LETTERS = ["a", "B", "3", "é", "ß", "Σ", "ς", "ı", "İ", "ǅ", "q", "Z", "-", " ", "."];
const LONGER = "Invoice 42 for ACME Straße";

function drawSecret(p: Picks): string {
  const draw = () => {
    switch (p.int(4)) {
      case 0:
        return Array.from({ length: 1 + p.int(2) }, () => p.pick(["a", "Z", "7", "ß", "σ", "İ", "ǅ"])).join("");
      case 1:
        return p.pick(UNICODE);
      case 2:
        return Array.from({ length: 3 + p.int(6) }, () => p.pick(LETTERS)).join("");
      default: {
        const start = p.int(LONGER.length - 1);
        return LONGER.slice(start, start + 1 + p.int(8));
      }
    }
  };
  return draw().trim() || "q";
}

const CASES: ((text: string) => string)[] = [
  (text) => text,
  (text) => text.toUpperCase(),
  (text) => text.toLowerCase(),
  (text) => {
    const [first = "", ...rest] = Array.from(text);
    return first.toUpperCase() + rest.join("").toLowerCase();
  },
];
const FILLER = ["Invoice", "draft", "Notepad", "—", "Mail", "report", "42", "ok", "#", "x"];

/** A screen text; when `secret` is given it holds the value in some case, maybe inside a longer text. */
function screenText(p: Picks, secret?: string): string {
  const filler = () => Array.from({ length: p.int(3) }, () => p.pick(FILLER)).join(" ");
  if (secret === undefined) return filler() || p.pick(FILLER);
  const glue = p.pick([" ", " - ", "|", ": ", ""]);
  return [filler(), p.pick(CASES)(secret), filler()].filter((part) => part !== "").join(glue);
}

type Member = "expected" | "name" | "automationId" | "allowed";
const KINDS = [
  "element_appears",
  "element_value",
  "focus_on",
  "element_gone",
  "window_title_contains",
  "url_contains",
  "foreground_fingerprint",
  "no_unexpected_foreground",
];

/** A check with the value in one random member (or in none). */
function drawCheck(p: Picks, value: string | undefined): Postcondition {
  const member: Member = p.pick(["expected", "name", "automationId", "allowed"]);
  const text = (m: Member) => screenText(p, m === member ? value : undefined);
  const check: Postcondition = { kind: p.pick(KINDS), stability: p.pick(["high", "low"]) };
  if (p.chance(0.8)) check.expected = text("expected");
  if (member === "automationId" || p.chance(0.3)) check.target = { automationId: text("automationId") };
  else check.target = { name: text("name"), controlType: "Edit" };
  if (member === "allowed" || p.chance(0.2)) check.allowed = [text("allowed"), "fp_neutral"];
  return check;
}

interface Round {
  plan: MultiWindowMissionPlan;
  trace: RunTrace;
  /** The generated checks that hold no value, by step: every one must be kept. */
  neutral: Map<string, Postcondition[]>;
}

const maybe = (p: Picks, value: string | undefined) => (p.chance(0.5) ? value : undefined);

function identity(p: Picks, value: string | undefined) {
  return {
    automationId: null,
    name: screenText(p, maybe(p, value)),
    controlType: "Edit",
    className: null,
    frameworkId: null,
    ancestorPath: [{ controlType: "Pane", name: screenText(p, maybe(p, value)) }],
    bounds: null,
  };
}

function postState(p: Picks, value: string | undefined): PostState {
  const title = screenText(p, maybe(p, value));
  return {
    foreground: { windowId: "native_7", fingerprint: foldText(`notepad.exe|${title}`), title, processName: "notepad" },
    targetElement: { identity: identity(p, value), enabled: true, visible: true, value: screenText(p, value) },
    focusedElement: { identity: identity(p, value), enabled: true, visible: true, value: null },
    appeared: [],
    disappeared: [],
    capturedAt: 1,
    captureLatencyMs: 1,
    partial: false,
  };
}

/**
 * A plan whose first step types the value as a masked (or, on the plain road, ordinary) text, and
 * further steps whose authored checks, and the anchors and post-states their run saw, hold it here
 * and there. The plan's own params hold it nowhere else: they are what the plan says to do, not
 * something the skill learns from the run.
 */
function drawRound(p: Picks, value: string, options: { masked: boolean }): Round {
  const neutral = new Map<string, Postcondition[]>();
  const stepWithChecks = (id: string, action: string, params: MissionStep["params"]): MissionStep => {
    if (p.chance(0.25)) return step(id, action, params);
    const checks = Array.from({ length: 1 + p.int(3) }, () => drawCheck(p, maybe(p, value)));
    neutral.set(
      id,
      checks.filter((check) => heldIn(check, value) === undefined),
    );
    return step(id, action, params, { verify: { tier: "recorded", postconditions: checks } });
  };
  const source = stepWithChecks("s1", "type", {
    windowId: "native_7",
    text: value,
    ...(options.masked ? { masked: true } : {}),
  });
  const rest = Array.from({ length: 1 + p.int(4) }, (_, i) =>
    stepWithChecks(`s${i + 2}`, p.pick(["click", "type", "navigate"]), { windowId: "native_7" }),
  );
  const source_plan = plan([phase("ph1", [source, ...rest])], { goal: "Fill the form" });
  const trace = traceOf(source_plan);
  trace.steps = trace.steps.map((traced): TraceStep => ({
    ...traced,
    // Unverified steps get a derived probe from the anchors the run saw.
    verification: p.chance(0.5) ? { verdict: "unverifiable", method: "none" } : traced.verification,
    postState: postState(p, value),
    postElementAnchor: { name: screenText(p, maybe(p, value)), controlType: "Text" } as never,
  }));
  return { plan: source_plan, trace, neutral };
}

/** The parameter pass names the typing a parameter; the model's label may name the secret itself. */
async function distilled(round: Round, label = "value", sent: string[] = []): Promise<Skill> {
  const model = new ScriptedModel([
    JSON.stringify({ items: [{ stepId: "s1", field: "text", isParameter: true, label }] }),
  ]);
  const { draft } = await distillSkill(round.plan, round.trace, {}, { model });
  sent.push(...model.calls.map((call) => call.prompt));
  return skillFromDraft(draft, () => 5);
}

const storedChecks = (skill: Pick<Skill, "plan">, stepId: string) =>
  skill.plan.phases[0].steps.find((s) => s.id === stepId)?.verify?.postconditions ?? [];

/** A secret whose text the fixed words of the records do not already hold, so the search means something. */
function drawUsableSecret(p: Picks, vocabulary: string): string | undefined {
  for (let attempt = 0; attempt < 50; attempt++) {
    const secret = drawSecret(p);
    if (!holdsSecret(vocabulary, secret)) return secret;
  }
  return undefined;
}

const REPLAY_WORDS = [
  "[secret]",
  "fg=",
  "title=",
  "· focus=(none)",
  "<element>",
  "<step-anchor>",
  "unsupported kind",
  "plan_run",
  "run_1",
  "pass fail inconclusive skipped",
  "skillId skillName skill_s1 skill_macro_1 masked secretRef",
];

/** A way a secret parameter comes to be: a distilled run, or Live Mode's draft skill of a recording. */
interface Road {
  draw(p: Picks, value: string): { input: unknown; neutral: Map<string, Postcondition[]> };
  /** The skill; `sent` hears the prompts that left for a model, where the road keeps the value from them. */
  make(input: unknown, sent?: string[]): Promise<Skill>;
}

const DISTILLED: Road = {
  draw: (p, value) => {
    const round = drawRound(p, value, { masked: true });
    return { input: { round, label: p.chance(0.3) ? p.pick(CASES)(value) : "value" }, neutral: round.neutral };
  },
  make: (input, sent) => {
    const { round, label } = input as { round: Round; label: string };
    return distilled(round, label, sent);
  },
};

/** A recording whose first step types the value (the card calls it a secret) and whose steps carry checks. */
function liveRecording(p: Picks, value: string) {
  const neutral = new Map<string, Postcondition[]>();
  const verify = (seq: number) => {
    if (p.chance(0.25)) return {};
    const checks = Array.from({ length: 1 + p.int(3) }, () => drawCheck(p, maybe(p, value)));
    neutral.set(
      `macro_${seq}`,
      checks.filter((check) => heldIn(check, value) === undefined),
    );
    return { verify: { tier: "recorded", postconditions: checks } as never };
  };
  const steps = [
    recordedStep(1, "type", { type: "type", text: value }, verify(1)),
    ...Array.from({ length: 1 + p.int(4) }, (_, i) =>
      recordedStep(i + 2, p.pick(["click", "type"]), {}, verify(i + 2)),
    ),
  ];
  return { input: recordingOf(steps, { recordingId: "rec_live" }), neutral };
}

const LIVE: Road = {
  draw: liveRecording,
  make: (input) => liveDraftSkill(input as MacroRecording, { stepSeq: 1, field: "text", id: "value", kind: "secret" }),
};

/** The words every record has whatever the secret: the same round with a neutral value. */
async function vocabularyOf(road: Road, p: Picks): Promise<string> {
  const { input } = road.draw(p, "⁂");
  const sent: string[] = [];
  return JSON.stringify([input, await road.make(input, sent), sent, REPLAY_WORDS]);
}

/** Replays the skill on an engine that checks each step against a screen showing the secret. */
async function replayRecords(skill: Skill, secret: string, p: Picks) {
  const fake = fakeEngine({ status: "idle" });
  const verdictStorage = new MemoryStorage();
  const verdicts = new VerdictLogService({
    storage: () => verdictStorage,
    isShell: () => false,
    openStore: async () => {
      throw new Error("no store");
    },
    timers: manualTimers(),
  });
  const skillStorage = new MemoryStorage();
  const skills = new SkillService({
    storage: () => skillStorage,
    isShell: () => false,
    openStore: async () => {
      throw new Error("no store");
    },
    clock: { now: () => 50 },
  });
  skills.save(skill);
  let loaded: MultiWindowMissionPlan | undefined;
  fake.engine.loadPlanAndStart.mockImplementation((async (bound: MultiWindowMissionPlan) => {
    loaded = structuredClone(bound);
    fake.engine.loadPlan(bound);
    fake.set({ status: "running" });
    for (const s of bound.phases[0].steps) {
      const result = evaluatePostconditions(s.verify?.postconditions, postState(p, secret));
      verdicts.append({
        runId: "run_1",
        planOrSkillId: skill.id,
        stepId: s.id,
        tierUsed: "auto",
        checks: result.checks,
        outcome: result.outcome,
        polledMs: 1,
        latencyMs: 1,
        escalatedToVision: false,
        ts: 100,
      });
    }
    fake.completeRun({ ...traceOf(bound), planId: bound.id });
  }) as () => Promise<void>);
  const runs = new SkillRunService({
    engine: fake.engine,
    skills,
    usage: new LlmUsage({ storage: null, now: () => 0, timers: { setTimeout: () => 0, clearTimeout: () => {} } }),
    newPlanId: () => "plan_run",
    verdicts,
  });
  await runs.runSkill(skills.get(skill.id)!, { [skill.parameters[0].id]: secret });
  await verdicts.flush();
  return {
    loaded,
    secrets: fake.engine.setRunSecrets.mock.calls,
    verdictLog: verdictStorage.getItem(VERDICT_LOG_STORAGE_KEY),
    skillStore: [...Array(skillStorage.length).keys()].map((i) => skillStorage.getItem(skillStorage.key(i)!)),
  };
}

describe.each([
  ["a distilled run", DISTILLED],
  ["Live Mode's draft skill", LIVE],
])("a secret parameter of %s over generated checks", (_road, road) => {
  it("is held by no stored record in any case or member, and the checks that never held it stay", async () => {
    console.info(`skill secret seed ${SEED} (SKILL_SECRET_SEED to repeat)`);
    const p = seededPicks(SEED);
    let tried = 0;
    for (let round = 0; round < ROUNDS; round++) {
      const secret = drawUsableSecret(p, await vocabularyOf(road, seededPicks(SEED + round)));
      if (secret === undefined) continue;
      tried += 1;
      const drawn = road.draw(seededPicks(SEED + round), secret);
      const where = `seed ${SEED}, round ${round}, secret ${JSON.stringify(secret)}`;
      const sent: string[] = [];
      const skill = await road.make(drawn.input, sent);
      expect(heldIn(sent, secret), `${where}: a prompt`).toBeUndefined();
      const source = skill.parameters[0]?.source.stepId;
      expect(
        skill.parameters.map((param) => param.defaultValue),
        where,
      ).toEqual([""]);
      expect(heldIn(skill, secret), `${where}: the skill`).toBeUndefined();
      for (const [stepId, kept] of drawn.neutral)
        for (const check of kept) expect(storedChecks(skill, stepId), `${where}: ${stepId}`).toContainEqual(check);

      const records = await replayRecords(skill, secret, p);
      expect(heldIn(records.loaded, secret), `${where}: the bound plan`).toBeUndefined();
      expect(heldIn(JSON.parse(records.verdictLog ?? "[]"), secret), `${where}: the verdict log`).toBeUndefined();
      expect(heldIn(records.skillStore, secret), `${where}: the skill library`).toBeUndefined();
      // The value still reaches the typing, through the engine alone.
      expect(records.secrets, where).toEqual([["plan_run", { [`skill_${source}`]: secret }]]);
    }
    expect(tried, `seed ${SEED}`).toBeGreaterThan(ROUNDS / 2);
  });
});

/** The plain road follows a literal where it stands whole, in any case (checks compare lower-cased). */
function standsIn(text: string, literal: string): boolean {
  const escaped = literal.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(`(?<![\\p{L}\\p{N}])${escaped}(?![\\p{L}\\p{N}])`, "iu").test(text);
}

describe("a plain parameter over generated checks", () => {
  const word = (p: Picks) =>
    Array.from({ length: 4 + p.int(6) }, () => p.pick([..."abcdefghijklmnopqrstuvwxyz0123456789"])).join("");

  it("moves every check that held the old value to the new one", async () => {
    console.info(`skill parameter seed ${SEED} (SKILL_SECRET_SEED to repeat)`);
    const p = seededPicks(SEED);
    for (let round = 0; round < ROUNDS; round++) {
      const literal = `${word(p)} ${word(p)}`;
      const next = `Q${word(p)}Q`;
      const drawn = drawRound(seededPicks(SEED + round), literal, { masked: false });
      const where = `seed ${SEED}, round ${round}, ${JSON.stringify([literal, next])}`;
      const skill = await distilled(drawn);
      const holding = (checks: Postcondition[], value: string) =>
        checks.filter((check) => standsIn(JSON.stringify(check), value)).length;
      const bound = bindParameters(skill, { value: next });
      for (const { id } of drawn.plan.phases[0].steps) {
        const checks = bound.phases[0].steps.find((s) => s.id === id)?.verify?.postconditions ?? [];
        expect(holding(checks, literal), `${where}: ${id} holds the old value`).toBe(0);
        const before = storedChecks(skill, id).filter((check) => JSON.stringify(check).includes("${value}")).length;
        expect(holding(checks, next), `${where}: ${id} follows`).toBe(before);
      }
      // Steps other than the source keep every check: each one that held the value now holds the new one.
      for (const [stepId, kept] of drawn.neutral) {
        if (stepId === "s1") continue;
        const authored = drawn.plan.phases[0].steps.find((s) => s.id === stepId)!.verify!.postconditions;
        expect(storedChecks(skill, stepId).length, `${where}: ${stepId}`).toBe(authored.length);
        expect(kept.length).toBeLessThanOrEqual(authored.length);
      }
    }
  });
});
