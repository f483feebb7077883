import { describe, expect, it, vi } from "vitest";
import type { StoreHandle, StoreLoadOptions } from "../../shell/native";
import { MemoryStorage } from "../../testing/fakeNative";
import { formatCostPerVerifiedSuccess, formatDeterministicRate } from "./skillRecords";
import {
  IMPORT_ERRORS,
  SKILLS_EXPORT_SCHEMA,
  SKILLS_STORAGE_KEY,
  SKILLS_STORE_FILE,
  SkillService,
} from "./skillService";
import { mailPlan, phase, plan, skillOf, step, traceOf } from "./skill.testkit";
import type { Skill } from "./skillTypes";

class MemoryStore implements StoreHandle {
  readonly path = SKILLS_STORE_FILE;
  readonly values = new Map<string, unknown>();
  get = async <T>(key: string) => structuredClone(this.values.get(key)) as T | undefined;
  set = async (key: string, value: unknown) => void this.values.set(key, structuredClone(value));
  has = async (key: string) => this.values.has(key);
  delete = async (key: string) => this.values.delete(key);
  keys = async () => [...this.values.keys()];
  save = async () => {};
  reload = async () => {};
}

function setup(options: { shell?: boolean; local?: unknown; saveMemory?: (m: unknown) => unknown } = {}) {
  const storage = new MemoryStorage();
  if (options.local !== undefined) storage.setItem(SKILLS_STORAGE_KEY, JSON.stringify(options.local));
  const store = new MemoryStore();
  const opens: { path: string; options: StoreLoadOptions }[] = [];
  let now = 1000;
  const saveMemory = vi.fn(options.saveMemory ?? (() => undefined));
  const service = new SkillService({
    storage: () => storage,
    isShell: () => options.shell ?? false,
    openStore: async (path, storeOptions) => {
      opens.push({ path, options: storeOptions });
      return store;
    },
    clock: { now: () => now },
    memory: { saveMemory },
  });
  const local = () => JSON.parse(storage.getItem(SKILLS_STORAGE_KEY) ?? "null") as Skill[];
  return { service, storage, store, opens, saveMemory, local, tick: (ms = 1) => (now += ms) };
}

describe("the skill library's records", () => {
  it("saves a normalised copy first, persists it and offers procedural memory a learned skill", () => {
    const { service, saveMemory, local } = setup();
    const p = plan([
      phase("ph1", [
        step("t", "type", { text: "hunter2", masked: true, __dialogBound: true }),
        step("c", "click", { target: "Send" }),
      ]),
    ]);
    const old = { ...skillOf(p), schemaVersion: 1, stats: { runs: 3, successfulRuns: 5 } } as unknown as Skill;
    const saved = service.save(old);
    expect(saved).toMatchObject({
      schemaVersion: 2,
      updatedAt: 1000,
      stats: { runs: 3, successfulRuns: 5, llmTokens: 0 },
    });
    expect(saved.plan.phases[0].steps[0].params).toEqual({ text: "hunter2", masked: true });
    expect(local()[0].id).toBe("skill_a");
    expect(saveMemory).toHaveBeenCalledWith({
      id: "skill_skill_a",
      applicationId: "Inbox - Mail",
      taskType: "Mail bob",
      learnedAt: 10,
      source: "user_demonstration",
      steps: [
        { order: 0, description: "type @ Phase ph1", actionType: "type", actionParams: { text: "", masked: true } },
        { order: 1, description: "click @ Phase ph1", actionType: "click", actionParams: { target: "Send" } },
      ],
      successCount: 5,
      failureCount: 0,
      lastUsed: 1000,
      confidence: 0.7,
    });
  });

  it("keeps saving when procedural memory refuses, and holds at most 100 skills", () => {
    const { service, tick } = setup({
      saveMemory: () => {
        throw new Error("full");
      },
    });
    for (let i = 0; i < 101; i++) {
      tick();
      service.save(skillOf(mailPlan(), { id: `skill_${i}` }));
    }
    const ids = service.list().map((s) => s.id);
    expect(ids).toHaveLength(100);
    expect(ids[0]).toBe("skill_100");
    expect(ids).not.toContain("skill_0");
  });

  it("loads only records that read as skills from local storage, and nothing from unreadable content", () => {
    const valid = skillOf(mailPlan());
    const { service } = setup({ local: [valid, { ...valid, id: 7 }, { ...valid, id: "b", parameters: null }, "x"] });
    expect(service.list().map((s) => [s.id, s.parameters])).toEqual([
      ["skill_a", []],
      ["b", []],
    ]);
    const storage = new MemoryStorage();
    storage.setItem(SKILLS_STORAGE_KEY, "{not json");
    const broken = new SkillService({
      storage: () => storage,
      isShell: () => false,
      openStore: async () => new MemoryStore(),
      clock: { now: () => 0 },
    });
    expect(broken.list()).toEqual([]);
  });

  it("shows the deterministic rate and the cost per verified success", () => {
    const stats = (s: Partial<Skill["stats"]>) => ({ ...skillOf(mailPlan()).stats, ...s });
    expect(formatDeterministicRate(stats({}))).toBe("—");
    expect(formatDeterministicRate(stats({ deterministicSteps: 2, totalSteps: 3 }))).toBe("67%");
    expect(formatCostPerVerifiedSuccess(stats({ llmTokens: 900 }))).toBe("—");
    expect(formatCostPerVerifiedSuccess(stats({ llmTokens: 999, verifiedRuns: 2 }))).toBe("500 tok");
    expect(formatCostPerVerifiedSuccess(stats({ llmTokens: 2500, verifiedRuns: 1 }))).toBe("2.5k tok");
  });
});

describe("counting runs", () => {
  const p = plan([phase("ph1", [step("a", "type", { text: "x" }), step("b", "click", {}), step("c", "wait", {})])]);
  const critical = [
    { stepId: "a", phaseId: "ph1", baselineSuccess: true, baselineVerdict: "verified" as const },
    {
      stepId: "b",
      phaseId: "ph1",
      baselineSuccess: true,
      baselineVerdict: "verified" as const,
      taskCritical: true as const,
    },
  ];

  it.each([
    [
      "standard, critical step unverifiable",
      "standard",
      { b: "unverifiable" },
      false,
      "completed",
      { deterministicSteps: 2, verifiedRuns: 0, successfulRuns: 1 },
    ],
    [
      "standard, all verified",
      "standard",
      {},
      false,
      "completed",
      { deterministicSteps: 3, verifiedRuns: 1, successfulRuns: 1 },
    ],
    [
      "lenient, critical step unverifiable",
      "lenient",
      { b: "unverifiable" },
      false,
      "completed",
      { deterministicSteps: 3, verifiedRuns: 1 },
    ],
    [
      "no policy counts as lenient",
      undefined,
      { b: "failed" },
      false,
      "completed",
      { deterministicSteps: 3, verifiedRuns: 1 },
    ],
    ["a repaired step", "strict", {}, true, "completed", { deterministicSteps: 2, repairs: 1, verifiedRuns: 1 }],
    ["a failed run", "standard", {}, false, "failed", { successfulRuns: 0, verifiedRuns: 0 }],
  ] as const)("%s", (_name, policy, verdicts, repaired, outcome, expected) => {
    const { service } = setup();
    service.save(skillOf(p, { verificationPolicy: policy, provenance: critical }));
    const trace = traceOf(p, verdicts, { outcome });
    if (repaired) trace.steps[0].repaired = true;
    service.recordRun("skill_a", trace);
    expect(service.get("skill_a")?.stats).toMatchObject({ runs: 1, totalSteps: 3, ...expected });
  });

  it("proves derived probes only when all of them verified, and never without any", () => {
    const { service } = setup();
    const probed = [
      {
        stepId: "a",
        phaseId: "ph1",
        baselineSuccess: true,
        baselineVerdict: "unverifiable" as const,
        derivedProbe: true as const,
      },
      {
        stepId: "b",
        phaseId: "ph1",
        baselineSuccess: true,
        baselineVerdict: "unverifiable" as const,
        derivedProbe: true as const,
      },
    ];
    service.save(skillOf(p, { verificationPending: true, provenance: probed }));
    service.save(skillOf(p, { id: "skill_b", verificationPending: true }));
    service.resolveVerificationPending("skill_a", traceOf(p, { b: "unverifiable" }));
    expect(service.get("skill_a")?.verificationPending).toBe(true);
    service.resolveVerificationPending("skill_a", traceOf(p));
    expect(service.get("skill_a")?.verificationPending).toBeUndefined();
    service.resolveVerificationPending("skill_b", traceOf(p));
    expect(service.get("skill_b")?.verificationPending).toBe(true);
  });

  it("adds only finite positive token counts, rounded, and ignores unknown skills", () => {
    const { service } = setup();
    service.save(skillOf(p));
    for (const tokens of [12.6, -3, Number.NaN, Infinity, 0]) service.addLlmTokens("skill_a", tokens);
    service.addLlmTokens("skill_gone", 50);
    service.recordRun("skill_gone", traceOf(p));
    expect(service.get("skill_a")?.stats.llmTokens).toBe(13);
    expect(service.list()).toHaveLength(1);
  });
});

describe("versions and copies", () => {
  it("keeps the last 20 versions, numbers the next one 21 again, and rolls back to the first stored v3", () => {
    const { service } = setup();
    service.save(skillOf(mailPlan()));
    const planNamed = (goal: string) => ({ ...mailPlan(), goal });
    for (let i = 1; i <= 21; i++) service.appendVersion("skill_a", planNamed(`goal ${i}`), `note ${i}`);
    let skill = service.get("skill_a")!;
    expect(skill.versions).toHaveLength(20);
    expect(skill.versions.map((v) => v.version).slice(-2)).toEqual([20, 21]);
    expect(skill.versions[0]).toMatchObject({ version: 2, plan: { goal: "goal 1" } });
    expect(skill.plan.goal).toBe("goal 21");
    expect(skill.versions.slice(0, 2).map((v) => v.note)).toEqual(["note 1", "note 2"]);
    skill = service.rollbackToVersion("skill_a", 1)!;
    expect(skill.plan.goal).toBe("goal 2");
    expect(skill.versions.at(-1)).toMatchObject({ version: 21, note: "note 21", plan: { goal: "goal 21" } });
    expect(skill.planNote).toBe("rollback to v3");
    expect(service.rollbackToVersion("skill_a", 99)).toBeUndefined();
  });

  it("finds a repeated number's version by its place, and each version's note tells what it holds", () => {
    const { service } = setup();
    service.save(skillOf({ ...mailPlan(), goal: "goal 0" }));
    for (let i = 1; i <= 23; i++) service.appendVersion("skill_a", { ...mailPlan(), goal: `goal ${i}` }, `note ${i}`);
    const before = service.get("skill_a")!;
    expect(before.versions.map((v) => v.version).slice(-3)).toEqual([21, 21, 21]);
    expect(before.versions.slice(-3).map((v) => [v.plan.goal, v.note])).toEqual([
      ["goal 20", "note 20"],
      ["goal 21", "note 21"],
      ["goal 22", "note 22"],
    ]);
    for (const place of [17, 18, 19]) {
      const wanted = service.get("skill_a")!.versions[place].plan.goal;
      const after = service.rollbackToVersion("skill_a", place)!;
      expect(after.plan.goal).toBe(wanted);
      expect(after.planNote).toBe("rollback to v21");
    }
  });

  it("over generated histories, matches a model: a roll-back restores the row's plan, each row notes what it holds", () => {
    for (const seed of [1, 7, 42, 2026, 31337]) {
      let state = seed;
      const next = (below: number) => (state = (state * 1103515245 + 12345) % 2147483648) % below;
      const { service } = setup();
      service.save(skillOf({ ...mailPlan(), goal: "goal 0" }));
      // The model: the current plan with the note it was made current with, and the kept rows.
      let current = { goal: "goal 0", note: "the plan as first saved" };
      const rows: { version: number; goal: string; note: string }[] = [];
      const keep = (goal: string, note: string) => {
        rows.push({ version: rows.length + 1, ...current });
        if (rows.length > 20) rows.shift();
        current = { goal, note };
      };
      for (let i = 1; i <= 60; i++) {
        if (rows.length > 0 && next(3) === 0) {
          const place = next(rows.length);
          const wanted = rows[place];
          service.rollbackToVersion("skill_a", place);
          keep(wanted.goal, `rollback to v${wanted.version}`);
        } else {
          service.appendVersion("skill_a", { ...mailPlan(), goal: `goal ${i}` }, `repair ${i}`);
          keep(`goal ${i}`, `repair ${i}`);
        }
        const skill = service.get("skill_a")!;
        const where = `seed ${seed}, step ${i}`;
        expect(
          skill.versions.map((v) => ({ version: v.version, goal: v.plan.goal, note: v.note })),
          where,
        ).toEqual(rows);
        expect({ goal: skill.plan.goal, note: skill.planNote }, where).toEqual(current);
      }
    }
  });

  it("notes a skill's first plan as first saved, and keeps an older record's last note for its current plan", () => {
    const { service } = setup();
    service.save(skillOf({ ...mailPlan(), goal: "goal 0" }));
    service.appendVersion("skill_a", { ...mailPlan(), goal: "goal 1" }, "s1: typed");
    expect(service.get("skill_a")!.versions[0]).toMatchObject({
      note: "the plan as first saved",
      plan: { goal: "goal 0" },
    });
    const older = skillOf({ ...mailPlan(), goal: "goal 1" }, { id: "skill_old" });
    older.versions = [{ version: 1, at: 0, plan: { ...mailPlan(), goal: "goal 0" }, note: "s1: typed" }];
    service.save(older);
    service.appendVersion("skill_old", { ...mailPlan(), goal: "goal 2" }, "s2: pressed");
    expect(service.get("skill_old")!.versions[1]).toMatchObject({ note: "s1: typed", plan: { goal: "goal 1" } });
  });

  it.each([
    ["Report (copy 2)", ["Report", "Report (copy)", "Report (copy 2)"], "Report (copy 3)"],
    ["Report", ["Report"], "Report (copy)"],
    ["Report (copy)", ["Report (copy)"], "Report (copy 2)"],
  ])("clones %j beside %j as %j", (name, names, expected) => {
    const { service, tick } = setup();
    for (const [i, other] of names.entries()) service.save(skillOf(mailPlan(), { id: `skill_${i}`, name: other }));
    const source = service.list().find((s) => s.name === name)!;
    service.recordRun(source.id, traceOf(mailPlan()));
    tick(5);
    const copy = service.clone(source.id)!;
    expect(copy).toMatchObject({ name: expected, createdAt: 1005, updatedAt: 1005, versions: [] });
    expect(copy.stats.runs).toBe(0);
    expect(copy.id).not.toBe(source.id);
    expect(copy.plan.id).toMatch(/^plan_[0-9a-f-]{36}$/);
    expect(service.list()[0].id).toBe(copy.id);
    expect(service.clone(source.id, { name: " Mine " })?.name).toBe("Mine");
    expect(service.clone("skill_none")).toBeUndefined();
  });
});

describe("export, import and the store file", () => {
  it("exports the listed skills, or all", () => {
    const { service } = setup();
    service.save(skillOf(mailPlan()));
    service.save(skillOf(mailPlan(), { id: "skill_b" }));
    const all = JSON.parse(service.exportJson());
    expect(all).toMatchObject({ schema: SKILLS_EXPORT_SCHEMA, exportedAt: 1000 });
    expect(all.skills).toHaveLength(2);
    const one = service.exportJson(["skill_b"]);
    expect(JSON.parse(one).skills.map((s: Skill) => s.id)).toEqual(["skill_b"]);
    expect(one).toContain('\n  "schema"');
  });

  it.each([
    ["{", IMPORT_ERRORS.json],
    ['"text"', IMPORT_ERRORS.shape],
    ['{"skills": 3}', IMPORT_ERRORS.shape],
    ['[{"id": "x"}]', IMPORT_ERRORS.empty],
    ['{"skills": []}', IMPORT_ERRORS.empty],
  ])("refuses %s with %j", (text, error) => {
    const { service } = setup();
    expect(service.importEntries(text)).toEqual({ ok: false, count: 0, total: 0, error });
  });

  it("imports valid records over stored ones, without engine-only params in any plan", () => {
    const { service } = setup();
    service.save(skillOf(mailPlan(), { name: "Old" }));
    const incoming = skillOf(mailPlan(), { name: "New", updatedAt: 5000 });
    incoming.plan.phases[0].steps[0].params.__dialogBound = true;
    incoming.versions = [{ version: 1, at: 1, plan: structuredClone(incoming.plan), note: "n" }];
    const other = skillOf(mailPlan(), { id: "skill_b", updatedAt: 1 });
    const result = service.importEntries(JSON.stringify({ skills: [incoming, other, { bogus: true }] }));
    expect(result).toEqual({ ok: true, count: 2, total: 2 });
    const stored = service.list();
    expect(stored.map((s) => [s.id, s.name])).toEqual([
      ["skill_a", "New"],
      ["skill_b", "Mail bob"],
    ]);
    expect(JSON.stringify(stored)).not.toContain("__dialogBound");
  });

  it("merges the store file over local records at hydration, opening the file once", async () => {
    const { service, store, opens, local, tick } = setup({ shell: true });
    service.save(skillOf(mailPlan(), { name: "Local A" }));
    tick();
    service.save(skillOf(mailPlan(), { id: "skill_local" }));
    const fromFile = { ...skillOf(mailPlan(), { name: "File A", updatedAt: 9000 }) };
    fromFile.plan.phases[0].steps[0].params.__x = 1;
    store.values.set("skills", [fromFile, { broken: true }]);
    await service.hydrateFromStoreFile();
    expect(service.list().map((s) => s.name)).toEqual(["File A", "Mail bob"]);
    expect(local().map((s) => s.id)).toEqual(["skill_a", "skill_local"]);
    // The file gains the skill it lacked and keeps its own entries as they were stored, the one that
    // is no skill at its place; the library reads it clean.
    expect((store.values.get("skills") as Skill[]).map((s) => s.name)).toEqual(["File A", undefined, "Mail bob"]);
    expect((store.values.get("skills") as unknown[])[1]).toEqual({ broken: true });
    expect((store.values.get("skills") as Skill[])[0]).toEqual(fromFile);
    expect(JSON.stringify(service.list())).not.toContain("__x");
    expect(opens).toEqual([{ path: "skills.json", options: { autoSave: true, defaults: { skills: [] } } }]);
  });

  it("touches no store file outside the shell, and clears memory, key and file", async () => {
    const browser = setup();
    browser.service.save(skillOf(mailPlan()));
    await browser.service.hydrateFromStoreFile();
    expect(browser.opens).toEqual([]);

    const { service, store, storage } = setup({ shell: true });
    service.save(skillOf(mailPlan()));
    const heard = vi.fn();
    service.subscribe(heard);
    await service.clear();
    expect(service.list()).toEqual([]);
    expect(storage.getItem(SKILLS_STORAGE_KEY)).toBeNull();
    expect(store.values.get("skills")).toEqual([]);
    expect(heard).toHaveBeenCalled();
  });
});
