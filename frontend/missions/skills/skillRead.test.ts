import { describe, expect, it, vi } from "vitest";
import type { StoreHandle } from "../../shell/native";
import { MemoryStorage } from "../../testing/fakeNative";
import { readSkill, readSkillListCounted } from "./skillRead";
import { SKILLS_STORAGE_KEY, SKILLS_STORE_FILE, SkillService } from "./skillService";
import { mailPlan, skillOf } from "./skill.testkit";

const good = () => skillOf(mailPlan(), { id: "skill_good", name: "Good skill" });
/** Skills whose plan cannot run: each once stopped the Skills tab at every start. */
const BAD_PLANS: [string, unknown][] = [
  ["an empty plan", {}],
  ["phases a text", { ...mailPlan(), phases: "x" }],
  ["phases [null]", { ...mailPlan(), phases: [null] }],
];
const badSkills = () => BAD_PLANS.map(([, plan], i) => ({ ...good(), id: `skill_bad_${i}`, name: `Bad ${i}`, plan }));

describe("a stored skill read by type", () => {
  it.each(BAD_PLANS)("leaves out a skill with %s", (_, plan) => {
    expect(readSkill({ ...good(), plan })).toBeNull();
  });

  it.each([
    ["id", 5],
    ["name", null],
    ["schemaVersion", 3],
    ["plan", "x"],
  ])("leaves out a skill whose %s is %j", (member, value) => {
    expect(readSkill({ ...good(), [member]: value })).toBeNull();
  });

  it.each<[string, unknown, (skill: ReturnType<typeof good>) => unknown, unknown]>([
    ["parameters", { a: 1 }, (s) => s.parameters, []],
    ["parameters", [null, 5, { id: "p", source: "x" }], (s) => s.parameters, []],
    [
      "parameters",
      [{ id: "p", kind: "weird", defaultValue: 3, source: { phaseId: "ph1", stepId: "s1", paramPath: "text" } }],
      (s) => s.parameters,
      [
        {
          id: "p",
          label: "p",
          kind: "text",
          defaultValue: "3",
          source: { phaseId: "ph1", stepId: "s1", paramPath: "text" },
        },
      ],
    ],
    ["provenance", "x", (s) => s.provenance, []],
    [
      "provenance",
      [{ stepId: "s1", phaseId: "ph1", learnedWaitMs: "x", baselineVerdict: {} }],
      (s) => s.provenance,
      [{ stepId: "s1", phaseId: "ph1", baselineSuccess: false, baselineVerdict: "unverifiable" }],
    ],
    ["baselineTrace", null, (s) => s.baselineTrace.steps, []],
    [
      "baselineTrace",
      { steps: [null, { stepId: "s1", verification: "x" }] },
      (s) => s.baselineTrace.steps[0].verification,
      undefined,
    ],
    ["versions", [{ version: 1, plan: {} }, null], (s) => s.versions, []],
    ["createdAt", "x", (s) => [s.createdAt, s.updatedAt], [0, 10]],
    ["verificationPolicy", 4, (s) => "verificationPolicy" in s, false],
    ["distilledFromPlanId", {}, (s) => s.distilledFromPlanId, "plan_base"],
  ])("gives %s of the wrong shape (%j) its default", (member, value, read, expected) => {
    const skill = readSkill({ ...good(), [member]: value });
    expect(skill).not.toBeNull();
    expect(read(skill!)).toEqual(expected);
  });

  it("reads a whole skill as it was, and counts what a list left out", () => {
    const read = readSkillListCounted([good(), ...badSkills(), "x"]);
    expect(read.entries.map((entry) => entry.skill)).toEqual([
      { ...good(), plan: { ...good().plan, chatId: expect.any(String) } },
    ]);
    expect(read.dropped).toBe(4);
  });
});

function memoryStore(values: Map<string, unknown>): StoreHandle & { set: ReturnType<typeof vi.fn> } {
  return {
    path: SKILLS_STORE_FILE,
    get: async (key: string) => structuredClone(values.get(key)),
    set: vi.fn(async (key: string, value: unknown) => void values.set(key, structuredClone(value))),
    has: async (key: string) => values.has(key),
    delete: async (key: string) => values.delete(key),
    keys: async () => [...values.keys()],
    save: async () => undefined,
    reload: async () => undefined,
  } as unknown as StoreHandle & { set: ReturnType<typeof vi.fn> };
}

function library(options: { local?: unknown; file?: unknown } = {}) {
  const storage = new MemoryStorage();
  if (options.local !== undefined) storage.setItem(SKILLS_STORAGE_KEY, JSON.stringify(options.local));
  const values = new Map<string, unknown>();
  if (options.file !== undefined) values.set("skills", options.file);
  const store = memoryStore(values);
  const service = new SkillService({
    storage: () => storage,
    isShell: () => true,
    openStore: async () => store,
    clock: { now: () => 500 },
  });
  return { service, store, values, storage };
}

describe("the skill library over a good skill and three bad ones", () => {
  it("lists the good skill from local storage", () => {
    const { service } = library({ local: [good(), ...badSkills()] });
    expect(service.list().map((skill) => skill.name)).toEqual(["Good skill"]);
  });

  it("lists the good skill from the store file, and the load leaves the file as it was", async () => {
    const stored = [good(), ...badSkills()];
    const { service, store, values } = library({ file: stored });
    await service.hydrateFromStoreFile();
    expect(service.list().map((skill) => skill.name)).toEqual(["Good skill"]);
    expect(store.set).not.toHaveBeenCalled();
    expect(values.get("skills")).toEqual(stored);
  });

  it("imports the good skill only and counts it", () => {
    const { service } = library({ local: [skillOf(mailPlan(), { id: "skill_old", name: "Old" })] });
    const result = service.importEntries(JSON.stringify({ skills: [good(), ...badSkills()] }));
    expect(result).toEqual({ ok: true, count: 1, total: 2 });
    expect(service.list().map((skill) => skill.name)).toEqual(["Good skill", "Old"]);
    expect(service.importEntries(JSON.stringify(badSkills()))).toEqual({
      ok: false,
      count: 0,
      total: 2,
      error: "No valid skills in file.",
    });
  });

  it("writes back a skill unchanged since its load as stored, and a changed one as read", async () => {
    const stored = { ...good(), parameters: "x", extra: { kept: true } };
    const { service, values } = library({ file: [stored] });
    await service.hydrateFromStoreFile();
    service.save(skillOf(mailPlan(), { id: "skill_new", name: "New" }));
    await service.whenWritten();
    expect(values.get("skills")).toEqual([expect.objectContaining({ id: "skill_new" }), stored]);
    service.recordRun("skill_good", { ...good().baselineTrace });
    await service.whenWritten();
    const written = (values.get("skills") as { id: string; parameters: unknown }[]).find((s) => s.id === "skill_good");
    expect(written?.parameters).toEqual([]);
  });
});

describe("skills nested past what a copy of the library can take", () => {
  it("drops such a member kept as stored, leaves out such a plan, and lists the rest", () => {
    let deep: unknown = "leaf";
    for (let i = 0; i < 10_000; i++) deep = [deep];
    const deepPlan = mailPlan();
    deepPlan.phases[0].steps[0].params.text = deep as string;
    const { service } = library({
      local: [
        good(),
        { ...good(), id: "skill_extra", name: "Extra", extra: deep, note: "kept" },
        { ...good(), id: "skill_plan", name: "Deep plan", plan: deepPlan },
      ],
    });
    expect(service.list().map((skill) => skill.name)).toEqual(["Good skill", "Extra"]);
    expect(service.get("skill_extra")).toMatchObject({ note: "kept" });
    expect(service.get("skill_extra")).not.toHaveProperty("extra");
  });
});
