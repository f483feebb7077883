import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../testing/fakeNative";
import {
  LEGACY_PROCEDURAL_MEMORY_KEY,
  PROCEDURAL_MEMORY_KEY,
  type ProceduralMemory,
  ProceduralMemoryService,
} from "./proceduralMemoryService";

const DAY = 86_400_000;

function makeMemory(storage = new MemoryStorage()) {
  const clock = { value: 100 * DAY };
  const memory = new ProceduralMemoryService({ storage: () => storage, clock: { now: () => clock.value } });
  return { memory, storage, clock };
}

const stored = (storage: MemoryStorage) => JSON.parse(storage.getItem(PROCEDURAL_MEMORY_KEY) ?? "null");

describe("confidence", () => {
  it.each([
    [0, 0.8],
    [30, 0.4],
    [60, 0.2],
    [-5, 0.8],
  ])("0.8 last used %i days ago is %d now", (days, expected) => {
    const { memory, clock } = makeMemory();
    const m = { confidence: 0.8, learnedAt: 0, lastUsed: clock.value - days * DAY } as ProceduralMemory;
    expect(memory.getEffectiveConfidence(m)).toBeCloseTo(expected, 10);
  });

  it("counts outcomes per application and task, stepping and bounding the confidence", () => {
    const { memory } = makeMemory();
    const outcome = { applicationId: "Mail.exe", taskType: "Email", succeeded: true };
    memory.recordRunOutcome(outcome);
    const twice = memory.recordRunOutcome(outcome);
    expect(twice).toMatchObject({ id: "run_mail.exe::email", successCount: 2, failureCount: 0, confidence: 0.6 });
    expect(memory.recordRunOutcome({ ...outcome, succeeded: false }).confidence).toBe(0.5);
    expect(memory.listAll()).toHaveLength(1);

    const failing = memory.recordRunOutcome({ applicationId: "a", taskType: "b", succeeded: false });
    expect(failing).toMatchObject({ successCount: 0, failureCount: 1, confidence: 0.35, source: "observation" });
    for (let i = 0; i < 4; i++) memory.recordFailure(failing.id);
    expect(memory.getMemory(failing.id)?.confidence).toBe(0);
    for (let i = 0; i < 25; i++) memory.recordSuccess(failing.id);
    expect(memory.getMemory(failing.id)).toMatchObject({ confidence: 1, successCount: 25, failureCount: 5 });
  });

  it("keeps a workspace run apart, merges its drivers and keeps the last non-empty steps", () => {
    const { memory } = makeMemory();
    const step = { order: 1, description: "click @ Send", actionType: "click", actionParams: { target: "Send" } };
    memory.recordRunOutcome({ applicationId: "mail", taskType: "email", succeeded: true, steps: [step] });
    const base = { applicationId: "mail", taskType: "email", succeeded: true, scope: "environment" as const };
    memory.recordRunOutcome({
      ...base,
      environmentId: "WS_1",
      driverIds: ["cdp-browser", "cdp-browser"],
      steps: [step],
    });
    const scoped = memory.recordRunOutcome({ ...base, environmentId: "WS_1", driverIds: ["host-bridge"], steps: [] });
    expect(scoped).toMatchObject({
      id: "run_mail::email::environment:ws_1",
      scope: "environment",
      environmentId: "WS_1",
      driverIds: ["cdp-browser", "host-bridge"],
      steps: [step],
    });
    expect(memory.listAll()).toHaveLength(2);
  });
});

describe("lookup", () => {
  it("finds memories naming a goal word longer than three letters, most confident first, at most five", () => {
    const { memory, clock } = makeMemory();
    const add = (applicationId: string, taskType: string, confidence: number, daysAgo = 0) =>
      memory.saveMemory({
        id: `${applicationId}/${taskType}`,
        applicationId,
        taskType,
        learnedAt: 0,
        lastUsed: clock.value - daysAgo * DAY,
        source: "skill",
        steps: [],
        successCount: 1,
        failureCount: 0,
        confidence,
      });
    add("billing.exe", "fill", 0.5);
    add("Invoices", "general", 0.9, 60);
    add("forms", "submit", 0.4);
    add("the app", "other", 0.99);
    expect(memory.findRelevantForGoal("Fill the invoice FORM").map((m) => m.id)).toEqual([
      "billing.exe/fill",
      "forms/submit",
      "Invoices/general",
    ]);
    for (let i = 0; i < 4; i++) add(`fill${i}`, "x", 0.1);
    expect(memory.findRelevantForGoal("fill")).toHaveLength(5);
    expect(memory.findRelevantForGoal("the a")).toEqual([]);
    expect(memory.findMemoryForApp("forms", "submit")?.confidence).toBe(0.4);
  });
});

describe("storage", () => {
  it("writes the 50 most recently used, so 60 memories reload as 50", () => {
    const { memory, storage, clock } = makeMemory();
    for (let i = 0; i < 60; i++) {
      clock.value += 1000;
      memory.recordRunOutcome({ applicationId: `app${i}`, taskType: "t", succeeded: true });
    }
    expect(memory.listAll()).toHaveLength(60);
    const reloaded = makeMemory(storage).memory.listAll();
    expect(reloaded).toHaveLength(50);
    expect(reloaded[0].applicationId).toBe("app59");
    expect(reloaded.at(-1)?.applicationId).toBe("app10");
  });

  it("reads the legacy key when its own is missing, and forgets both on clearAll", () => {
    const storage = new MemoryStorage();
    storage.setItem(LEGACY_PROCEDURAL_MEMORY_KEY, JSON.stringify([{ id: "old", applicationId: "a", taskType: "b" }]));
    const { memory } = makeMemory(storage);
    expect(memory.getMemory("old")).toMatchObject({ applicationId: "a", confidence: 0 });
    const heard: string[] = [];
    memory.subscribe(() => {
      throw new Error("a faulty view");
    });
    const stop = memory.subscribe(() => heard.push("changed"));
    memory.recordSuccess("old");
    expect(stored(storage).map((m: ProceduralMemory) => m.id)).toEqual(["old"]);
    memory.clearAll();
    stop();
    memory.recordRunOutcome({ applicationId: "x", taskType: "y", succeeded: true });
    expect(heard).toEqual(["changed", "changed"]);
    expect(storage.getItem(LEGACY_PROCEDURAL_MEMORY_KEY)).toBeNull();
    expect(stored(storage)).toHaveLength(1);
  });

  it("keeps memories in the page when storage refuses, and loads unreadable storage as empty", () => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    const { memory } = makeMemory(storage);
    memory.recordRunOutcome({ applicationId: "x", taskType: "y", succeeded: true });
    expect(memory.listAll()).toHaveLength(1);
    storage.failReads = true;
    expect(makeMemory(storage).memory.listAll()).toEqual([]);
  });
});

describe("import and export", () => {
  it.each([["not json {"], ['{"id":"x"}'], ["[]"], ['[{"id":3},null,"text"]']])("imports nothing from %s", (text) => {
    const { memory, storage } = makeMemory();
    memory.recordRunOutcome({ applicationId: "kept", taskType: "t", succeeded: true });
    const writes = storage.writes;
    expect(memory.importJson(text)).toEqual({ imported: 0 });
    expect(memory.listAll().map((m) => m.applicationId)).toEqual(["kept"]);
    expect(storage.writes).toBe(writes);
  });

  it("round-trips an export and coerces imported numbers, so no NaN reaches sorting or decay", () => {
    const { memory, clock } = makeMemory();
    memory.recordRunOutcome({ applicationId: "a", taskType: "t", succeeded: true });
    const target = makeMemory().memory;
    expect(target.importJson(memory.exportJson())).toEqual({ imported: 1 });
    expect(target.listAll()).toEqual(memory.listAll());

    const hostile = [
      { id: "text-numbers", confidence: "0.8", lastUsed: String(clock.value + 5), successCount: "2", learnedAt: "0" },
      { id: "garbage", confidence: "high", lastUsed: "yesterday", learnedAt: {}, successCount: -4, failureCount: 2.7 },
      { id: "too-sure", confidence: 7, learnedAt: 0, steps: "none" },
    ];
    expect(target.importJson(JSON.stringify(hostile))).toEqual({ imported: 3 });
    const byId = (id: string) => target.getMemory(id)!;
    expect(byId("text-numbers")).toMatchObject({ confidence: 0.8, lastUsed: clock.value + 5, successCount: 2 });
    expect(byId("garbage")).toMatchObject({ confidence: 0, learnedAt: clock.value, successCount: 0, failureCount: 2 });
    expect(byId("garbage")).not.toHaveProperty("lastUsed");
    expect(byId("too-sure")).toMatchObject({ confidence: 1, steps: [] });
    for (const m of target.listAll()) expect(Number.isFinite(target.getEffectiveConfidence(m))).toBe(true);
    expect(target.listAll().map((m) => m.id)).toEqual(["text-numbers", "run_a::t", "garbage", "too-sure"]);
  });

  it("leaves out a step param nested past what the page can copy, keeping the memory and its other params", () => {
    let deep: unknown = "x";
    for (let i = 0; i < 10_000; i++) deep = i % 2 ? [deep] : { a: deep };
    const step = { order: 1, description: "Type", actionType: "type", actionParams: { text: deep, target: "To" } };
    const storage = new MemoryStorage();
    storage.setItem(PROCEDURAL_MEMORY_KEY, JSON.stringify([{ id: "m", learnedAt: 0, steps: [step] }]));
    const { memory } = makeMemory(storage);
    expect(memory.listAll()[0].steps[0].actionParams).toEqual({ target: "To" });
  });

  it("blanks the typed text of a masked or secret step wherever a memory comes from", () => {
    const { memory } = makeMemory();
    const steps = [
      { order: 1, description: "type", actionType: "type", actionParams: { text: "pw", secretRef: "vault.pw" } },
      { order: 2, description: "type", actionType: "Type", actionParams: { prompt: "pin", masked: true } },
      { order: 3, description: "type", actionType: "type", actionParams: { text: "hello" } },
    ];
    memory.importJson(JSON.stringify([{ id: "i", steps }]));
    memory.recordRunOutcome({ applicationId: "a", taskType: "t", succeeded: true, steps });
    for (const m of memory.listAll())
      expect(m.steps.map((s) => s.actionParams)).toEqual([
        { text: "", masked: true, secretRef: "vault.pw" },
        { text: "", masked: true },
        { text: "hello" },
      ]);
  });
});
