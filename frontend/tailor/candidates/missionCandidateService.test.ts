import { afterEach, describe, expect, it, vi } from "vitest";
import { loadStore } from "../../shell/native";
import { clearableTimers } from "../../testing/clearableTimers";
import { FakeNative, MemoryStorage } from "../../testing/fakeNative";
import { daily, historyEntry, scheduleFixture } from "../../testing/scheduleFixture";
import { ORG_MODEL_KEY, OrgModelService, TAILOR_STORE_FILE } from "../orgModel/orgModelService";
import type { OrgModelState } from "../orgModel/orgModelTypes";
import { countingMint, orgProcess, orgState, steps, systemEntity } from "./candidate.testkit";
import type { CandidateStore, MissionCandidate } from "./candidateTypes";
import { generateCandidates } from "./generateCandidates";
import { CANDIDATES_KEY, MissionCandidateService, type ScheduleLink } from "./missionCandidateService";

const T0 = Date.UTC(2026, 2, 2, 9, 0);
const timers = clearableTimers();

function setup(options: { shell?: FakeNative; storage?: MemoryStorage; model?: OrgModelState; policy?: string } = {}) {
  let clock = T0;
  const now = () => clock;
  const openStore = async () =>
    options.shell
      ? loadStore(TAILOR_STORE_FILE, { autoSave: true }, (cmd, args) => options.shell!.invoke(cmd, args) as never)
      : null;
  const storage = options.storage ?? new MemoryStorage();
  const orgModel = new OrgModelService({
    storage: () => storage,
    openStore,
    now,
    timers,
    random: (n) => "o".repeat(n),
  });
  if (options.model) orgModel.replace(options.model);
  let n = 0;
  const service = new MissionCandidateService({
    storage: () => storage,
    openStore,
    now,
    timers,
    orgModel,
    verificationPolicy: () => options.policy ?? "standard",
    random: (length) => String(++n).padStart(length, "0"),
  });
  return { service, orgModel, storage, advance: (ms: number) => (clock += ms) };
}

const twoWindows = orgState({
  entities: [systemEntity("NetSuite"), systemEntity("Excel")],
  processes: [
    orgProcess("Month-end close", { systems: ["NetSuite", "Excel"], steps: steps(["Export", "Fill", "Send"]) }),
  ],
});

function candidates(count: number, patch: (i: number) => Partial<MissionCandidate> = () => ({})): MissionCandidate[] {
  const base = generateCandidates(twoWindows, "c", countingMint()).candidates[0];
  return Array.from({ length: count }, (_, i) => ({ ...base, id: `cand_${i}`, createdAt: i, ...patch(i) }));
}

const storeOf = (list: MissionCandidate[], updatedAt = T0): CandidateStore => ({
  schemaVersion: 1,
  updatedAt,
  candidates: list,
});

afterEach(() => {
  timers.clearAll();
  vi.useRealTimers();
});

describe("MissionCandidateService: binding and states", () => {
  it("needs binding until both windows are bound, and goes back when one is unbound", async () => {
    const { service } = setup({ model: twoWindows });
    await service.regenerateFromOrgModel();
    const [close] = service.list();
    const [netsuite, excel] = close.surfaces.map((s) => s.id);
    expect(close.readiness).toBe("needs_binding");

    service.bindSurface(close.id, netsuite, "native_1", "loc_1");
    expect(service.get(close.id)).toMatchObject({ readiness: "needs_binding" });
    expect(service.get(close.id)!.surfaces[0]).toMatchObject({
      boundWindowId: "native_1",
      boundLocationId: "loc_1",
      boundAt: T0,
    });
    service.bindSurface(close.id, excel, "native_2");
    expect(service.get(close.id)!.readiness).toBe("ready_to_walk");
    service.bindSurface(close.id, netsuite, null);
    expect(service.get(close.id)!.readiness).toBe("needs_binding");
    expect(service.get(close.id)!.surfaces[0]).not.toHaveProperty("boundWindowId");
    expect(service.get(close.id)!.surfaces[0]).not.toHaveProperty("boundAt");

    service.markWalked(close.id, "rec_1", "plan_1", "hist_1", [2]);
    service.bindSurface(close.id, netsuite, "native_3");
    service.bindSurface(close.id, netsuite, null);
    expect(service.get(close.id)!.readiness).toBe("walked");
  });

  it("dismisses and restores by the bindings, and teaches the organisation model what the user did", async () => {
    const { service, orgModel } = setup({ model: twoWindows });
    await service.regenerateFromOrgModel();
    const id = service.list()[0].id;
    service.dismiss(id);
    expect(service.get(id)!.readiness).toBe("dismissed");
    service.restore(id);
    expect(service.get(id)!.readiness).toBe("needs_binding");
    service.editGoalText(id, "Do it my way.");
    expect(service.get(id)).toMatchObject({ goalText: "Do it my way.", userEdited: true });
    service.markWalked(id, "rec_1", undefined, undefined, [1, 2]);
    expect(service.get(id)).toMatchObject({
      readiness: "walked",
      recordingId: "rec_1",
      walkedAt: T0,
      walkEdits: [1, 2],
    });
    expect(service.get(id)!.planId).toBeUndefined();
    expect(orgModel.getState().learning.processes[0]).toMatchObject({
      processId: "proc_month_end_close",
      generated: 1,
      accepted: 1,
      dismissed: 1,
      editedStepCounts: { "1": 1, "2": 1 },
    });
    service.dismiss(id);
    service.restore(id);
    expect(service.get(id)!.readiness).toBe("walked");
    service.remove(id);
    service.dismiss(id);
    expect(service.get(id)).toBeUndefined();
  });

  it("records one generation per process only when its candidate is new or got a higher version", async () => {
    const { service, orgModel } = setup({ model: twoWindows });
    await service.regenerateFromOrgModel();
    await service.regenerateFromOrgModel();
    expect(orgModel.getState().learning.processes[0].generated).toBe(1);
    orgModel.update((state) => state.processes[0].steps.push(...steps(["Archive"])));
    await service.regenerateFromOrgModel();
    expect(orgModel.getState().learning.processes[0].generated).toBe(2);
  });

  it("applies the settings' verification policy to the promotion gate", async () => {
    const { service } = setup({ model: twoWindows, policy: "strict", storage: new MemoryStorage() });
    service.importJson(
      JSON.stringify({
        candidates: candidates(1, () => ({ readiness: "walked", walkedAt: 1, evidenceStepRatio: 0.6 })),
      }),
    );
    const gate = service.promotionGate("cand_0", true)!;
    expect(gate.reasons).toContain("60% of steps are evidence-backed; the active verification policy expects 80%");
  });
});

describe("MissionCandidateService: promotion", () => {
  it("promotes a walked candidate as a schedule when a schedule is made from its plan or history entry", async () => {
    const { service, orgModel } = setup({ model: twoWindows });
    service.importJson(
      JSON.stringify({
        candidates: candidates(3, (i) => ({ readiness: "walked", planId: `plan_${i}`, historyEntryId: `hist_${i}` })),
      }),
    );
    let publish: (jobs: ScheduleLink[]) => void = () => undefined;
    const subscribe = vi.fn((listener: (jobs: readonly ScheduleLink[]) => void) => {
      publish = listener;
      listener([]);
      return () => undefined;
    });
    service.initPromotionWatch({ subscribe });
    service.initPromotionWatch({ subscribe });
    expect(subscribe).toHaveBeenCalledTimes(1);
    expect(service.list().every((c) => c.readiness === "walked")).toBe(true);

    publish([
      { schedule_id: "sched_a", source_plan_id: "plan_0", source_history_id: "" },
      { schedule_id: "sched_b", source_plan_id: "", source_history_id: "hist_2" },
    ]);
    expect(service.list().map((c) => [c.readiness, c.promotedAs, c.scheduledJobId])).toEqual([
      ["promoted", "schedule", "sched_a"],
      ["walked", undefined, undefined],
      ["promoted", "schedule", "sched_b"],
    ]);
    expect(orgModel.getState().timeline.at(-1)).toMatchObject({
      type: "promote",
      subjectId: "cand_2",
      outcome: "schedule",
      note: "candidate promoted as schedule",
    });
  });
  it("is promoted by the real scheduler when a schedule is made from its history entry", async () => {
    const { service } = setup({ model: twoWindows });
    await service.regenerateFromOrgModel();
    const id = service.list()[0].id;
    service.markWalked(id, "rec_1", "plan_note", "hist_1");
    const scheduler = scheduleFixture().service;
    service.initPromotionWatch(scheduler);
    expect(service.get(id)!.readiness).toBe("walked");
    const job = scheduler.createFromHistory(historyEntry(), { recurrence: daily() });
    expect(service.get(id)).toMatchObject({
      readiness: "promoted",
      promotedAs: "schedule",
      scheduledJobId: job.schedule_id,
    });
  });
});

describe("MissionCandidateService: storage", () => {
  it("writes local storage at once and tailor.json, beside the organisation model, 300 ms later", async () => {
    vi.useFakeTimers();
    const shell = new FakeNative();
    const { service, orgModel, storage } = setup({ shell, model: twoWindows });
    await orgModel.flushSave();
    await service.ensureLoaded();
    await service.regenerateFromOrgModel();
    expect(JSON.parse(storage.getItem(CANDIDATES_KEY)!).candidates).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(299);
    expect(shell.disk(TAILOR_STORE_FILE)?.[CANDIDATES_KEY]).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    const disk = shell.disk(TAILOR_STORE_FILE)!;
    expect(Object.keys(disk).sort()).toEqual([CANDIDATES_KEY, ORG_MODEL_KEY].sort());
    expect(disk[CANDIDATES_KEY]).toMatchObject({ schemaVersion: 1, updatedAt: T0 });
    expect((disk[CANDIDATES_KEY] as CandidateStore).candidates).toHaveLength(2);
  });

  it("takes the store file's copy when it is newer, and tells the listeners; an older one is left", async () => {
    const storage = new MemoryStorage();
    storage.setItem(CANDIDATES_KEY, JSON.stringify(storeOf(candidates(1), T0)));
    const newer = new FakeNative();
    newer.seedFile(TAILOR_STORE_FILE, { [CANDIDATES_KEY]: storeOf(candidates(4), T0 + 1) });
    const a = setup({ shell: newer, storage });
    expect(a.service.list()).toHaveLength(1);
    const heard = vi.fn();
    a.service.subscribe(heard);
    await Promise.all([a.service.ensureLoaded(), a.service.ensureLoaded()]);
    expect(a.service.list()).toHaveLength(4);
    expect(heard).toHaveBeenCalledTimes(1);

    const older = new FakeNative();
    older.seedFile(TAILOR_STORE_FILE, { [CANDIDATES_KEY]: storeOf(candidates(4), T0 - 1) });
    const b = setup({ shell: older, storage: new MemoryStorage() });
    b.storage.setItem(CANDIDATES_KEY, JSON.stringify(storeOf(candidates(1), T0)));
    const c = setup({ shell: older, storage: b.storage });
    const quiet = vi.fn();
    c.service.subscribe(quiet);
    await c.service.ensureLoaded();
    expect(c.service.list()).toHaveLength(1);
    expect(quiet).not.toHaveBeenCalled();
  });

  it("regenerating before the file's copy is read keeps the candidates kept there", async () => {
    const shell = new FakeNative();
    shell.seedFile(TAILOR_STORE_FILE, {
      [CANDIDATES_KEY]: storeOf(
        candidates(2, () => ({ readiness: "walked" })),
        T0 - 5000,
      ),
    });
    const { service } = setup({ shell, model: twoWindows });
    await service.regenerateFromOrgModel();
    expect(service.list().filter((c) => c.readiness === "walked")).toHaveLength(2);
  });

  it("drops stored and imported candidates its readers cannot walk; an unknown state reads as needs binding", () => {
    const [good] = candidates(1);
    const broken = [
      { ...good, id: 7 },
      { ...good, id: "" },
      { ...good, id: "no_title", title: undefined },
      { ...good, id: "no_goal", goalText: null },
      { ...good, id: "bad_surfaces", surfaces: "NetSuite" },
      { ...good, id: "bad_evidence", evidence: { quote: "x" } },
      "a string",
      null,
    ];
    const odd = {
      ...good,
      id: "odd",
      readiness: "launched",
      surfaces: [null, { id: "surf_x", label: "X", kind: "window" }],
    };
    const storage = new MemoryStorage();
    storage.setItem(CANDIDATES_KEY, JSON.stringify({ schemaVersion: 1, updatedAt: 1, candidates: [...broken, odd] }));
    const loaded = setup({ storage }).service;
    expect(loaded.list().map((c) => [c.id, c.readiness, c.surfaces.length])).toEqual([["odd", "needs_binding", 1]]);

    const { service } = setup();
    expect(service.importJson(JSON.stringify({ candidates: [...broken, odd, good] }))).toEqual({ ok: true, count: 2 });
    expect(service.list().map((c) => c.id)).toEqual(["odd", good.id]);
  });

  it.each([
    ["not JSON", "{", { ok: false, count: 0, error: expect.stringMatching(/JSON|Expected|Unexpected/) }],
    ["no list", '{"candidates": {}}', { ok: false, count: 0, error: "expected { candidates: [...] }" }],
    ["null", "null", { ok: false, count: 0, error: "expected { candidates: [...] }" }],
  ])("import of %s answers an error", (_, text, expected) => {
    const { service } = setup();
    expect(service.importJson(text)).toEqual(expected);
  });

  it("imports replace candidates of the same id and add the rest; the export round-trips", () => {
    const { service } = setup();
    service.importJson(JSON.stringify({ candidates: candidates(2) }));
    service.importJson(
      JSON.stringify({ candidates: [{ ...candidates(1)[0], title: "Renamed" }, ...candidates(3).slice(2)] }),
    );
    expect(service.list().map((c) => [c.id, c.title])).toEqual([
      ["cand_0", "Renamed"],
      ["cand_1", "Month-end close"],
      ["cand_2", "Month-end close"],
    ]);
    const exported = service.exportJson();
    expect(exported).toContain('\n  "schema": "corvanthe-halyx-tailor-candidates-v1"');
    expect(JSON.parse(exported)).toMatchObject({ exportedAt: T0 });
    const other = setup().service;
    expect(other.importJson(exported)).toEqual({ ok: true, count: 3 });
    expect(other.list()).toEqual(service.list());
  });

  it.each([
    ["10 superseded: 5 of them go", 10, 5],
    ["none superseded: the 5 oldest go", 0, 0],
  ])("persisting 305 candidates, %s", (_, superseded, leftSuperseded) => {
    const { service } = setup();
    const list = candidates(305, (i) => ({ readiness: i < superseded ? "superseded" : "walked", createdAt: 1000 + i }));
    service.importJson(JSON.stringify({ candidates: list }));
    const kept = new Set(service.list().map((c) => c.id));
    expect(kept.size).toBe(300);
    expect(service.list().filter((c) => c.readiness === "superseded")).toHaveLength(leftSuperseded);
    if (superseded === 0) expect([0, 1, 2, 3, 4].filter((i) => kept.has(`cand_${i}`))).toEqual([]);
  });

  it("clear empties the record, removes the local key, writes the file and tells the listeners", async () => {
    const shell = new FakeNative();
    const { service, storage } = setup({ shell });
    service.importJson(JSON.stringify({ candidates: candidates(2) }));
    const heard = vi.fn();
    service.subscribe(heard);
    await service.clear();
    expect(service.list()).toEqual([]);
    expect(storage.getItem(CANDIDATES_KEY)).toBeNull();
    expect(shell.disk(TAILOR_STORE_FILE)?.[CANDIDATES_KEY]).toMatchObject({ schemaVersion: 1, candidates: [] });
    expect(heard).toHaveBeenCalledWith([]);
  });
});
