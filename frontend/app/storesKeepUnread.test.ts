// Generated: no stored record is lost by a write. Each store of the user's records is seeded with its
// own valid records mixed with entries its reader leaves out (some with the id of a valid one), then
// driven through random saves, deletes and fresh starts; after every step each left-out entry is in
// every place the store keeps its list, exactly as seeded and in its order, never shown, and a
// deleted record stays deleted. STORES_KEEP_SEED repeats a run.

import { describe, expect, it } from "vitest";
import type { TimerApi } from "../common/clock";
import { SKILLS_STORAGE_KEY, SKILLS_STORE_KEY, SkillService } from "../missions/skills/skillService";
import { mailPlan, skillOf } from "../missions/skills/skill.testkit";
import { MACRO_STORAGE_KEY, MACRO_STORE_KEY, MacroStorageService } from "../macros/macroStorageService";
import { MISSION_HISTORY_KEY, MissionHistoryService } from "../missions/records/missionHistoryService";
import { SCHEDULE_STORAGE_KEY } from "../missions/schedule/scheduleJob";
import { VAULT_WATCH_STORAGE_KEY, VaultWatchService } from "../missions/watches/vaultWatchService";
import { QUEUE_STORAGE_KEY } from "../missions/queue/queueItems";
import { type MissionQueueRuntime, MissionQueueService } from "../missions/queue/missionQueueService";
import { ROUTINES_STORAGE_KEY, type RoutineQueue, RoutineService } from "../missions/queue/routineService";
import { type CandidateOrgModel, MissionCandidateService } from "../tailor/candidates/missionCandidateService";
import { CANDIDATES_KEY } from "../tailor/candidates/candidateRecord";
import { ORG_MODEL_KEY, OrgModelService } from "../tailor/orgModel/orgModelService";
import { tailorDocument } from "../tailor/candidates/candidate.testkit";
import { candidate } from "../tailor/views/panel.testkit";
import type { StoreHandle } from "../shell/native";
import { MemoryStorage } from "../testing/fakeNative";
import { recordedStep, recordingOf } from "../testing/macroRecordingFixture";
import { T0, daily, historyEntry, hostPlan, scheduleFixture } from "../testing/scheduleFixture";
import { seededPicks } from "../testing/seededRandom.mjs";

type Json = Record<string, unknown>;

class MemoryStore implements StoreHandle {
  readonly path = "store.json";
  readonly values = new Map<string, unknown>();
  get = async <T>(key: string) => JSON.parse(JSON.stringify(this.values.get(key) ?? null)) as T | undefined;
  set = async (key: string, value: unknown) => void this.values.set(key, JSON.parse(JSON.stringify(value)));
  has = async (key: string) => this.values.has(key);
  delete = async (key: string) => this.values.delete(key);
  keys = async () => [...this.values.keys()];
  save = async () => {};
  reload = async () => {};
}

interface Place {
  storage: MemoryStorage;
  store: MemoryStore;
  now: () => number;
}

interface Harness {
  /** Adds one new record through the service and answers its id. */
  save(n: number): string;
  remove(id: string): void;
  /** The ids of the records the service shows. */
  ids(): string[];
  /** Settles the writes asked for. */
  settle(): Promise<void>;
  /** The user's clear of the whole store, where the store has one. */
  clear?(): unknown;
}

/** Where a store keeps one copy of its list: a local key or a store-file key, the list at `list` inside. */
interface ListPlace {
  local?: string;
  file?: string;
  list?: string;
}

interface StoreCase {
  name: string;
  places: ListPlace[];
  open(place: Place): Promise<Harness>;
  /** Why the store has no clear of its own, where it has none. */
  withoutClear?: string;
  /** Entries the reader leaves out, made from a stored valid one; some keep its id. */
  broken: ((valid: Json) => unknown)[];
}

/** What a store of local records is built on: its storage, the clock and random ids. */
const storeBasics = ({ storage, now }: Place) => ({ storage: () => storage, now, random: Math.random });

/** A store that writes at once: a change has nothing left to settle. */
const writesAtOnce = (harness: Omit<Harness, "settle">): Harness => ({ ...harness, settle: async () => undefined });

/** Timers that never fire: the debounced writers are flushed by hand. */
const idleTimers: TimerApi = { setTimeout: () => 0, clearTimeout: () => undefined };

const readPlace = (place: Place, at: ListPlace): unknown => {
  const whole = at.local ? JSON.parse(place.storage.getItem(at.local) ?? "null") : place.store.values.get(at.file!);
  return at.list ? (whole as Json | null)?.[at.list] : whole;
};

function writePlace(place: Place, at: ListPlace, list: unknown[]): void {
  const whole = at.list ? { ...(readPlace(place, { ...at, list: undefined }) as Json), [at.list]: list } : list;
  if (at.local) place.storage.setItem(at.local, JSON.stringify(whole));
  else place.store.values.set(at.file!, JSON.parse(JSON.stringify(whole)));
}

const JUNK: unknown[] = [null, 7, "x", [], {}, { id: 3 }, [{ id: "a" }]];

const STORES: StoreCase[] = [
  {
    name: "skills",
    places: [{ local: SKILLS_STORAGE_KEY }, { file: SKILLS_STORE_KEY }],
    open: async ({ storage, store, now }) => {
      const service = new SkillService({
        storage: () => storage,
        isShell: () => true,
        openStore: async () => store,
        clock: { now },
      });
      await service.hydrateFromStoreFile();
      return {
        save: (n) => service.save(skillOf(mailPlan(), { id: `skill_g${n}`, name: `G${n}` })).id,
        remove: (id) => service.remove(id),
        ids: () => service.list().map((skill) => skill.id),
        clear: () => service.clear(),
        settle: () => service.whenWritten(),
      };
    },
    broken: [
      (valid) => ({ ...valid, schemaVersion: 3 }),
      (valid) => ({ ...valid, id: 7 }),
      (valid) => ({ ...valid, plan: { ...(valid.plan as Json), phases: [] } }),
    ],
  },
  {
    name: "recordings",
    places: [{ local: MACRO_STORAGE_KEY }, { file: MACRO_STORE_KEY }],
    open: async ({ storage, store, now }) => {
      const service = new MacroStorageService({
        storage: () => storage,
        isShell: () => true,
        openStore: async () => store,
        media: { loadThumbnailDataUrl: async () => null, deleteMediaForRecording: () => undefined },
        clock: { now },
      });
      await service.hydrateFromStoreFile();
      return {
        save: (n) => {
          const recording = recordingOf([recordedStep(1, "focus")], { recordingId: `rec_g${n}`, createdAt: now() });
          service.saveRecording(recording);
          return recording.recordingId;
        },
        remove: (id) => service.deleteRecording(id),
        ids: () => service.loadAll().map((recording) => recording.recordingId),
        clear: () => service.clear(),
        settle: () => service.whenWritten(),
      };
    },
    broken: [(valid) => ({ ...valid, recordingId: 7 }), (valid) => ({ ...valid, schemaVersion: 99 })],
  },
  {
    name: "mission history",
    places: [{ local: MISSION_HISTORY_KEY }],
    open: async (place) => {
      const service = new MissionHistoryService(storeBasics(place));
      return writesAtOnce({
        save: () => service.recordPlan(hostPlan()).id,
        remove: (id) => service.remove(id),
        ids: () => service.list().map((entry) => entry.id),
        clear: () => service.clear(),
      });
    },
    broken: [(valid) => ({ ...valid, savedAt: "yesterday" }), (valid) => ({ ...valid, id: 7 })],
  },
  {
    name: "schedules",
    places: [{ local: SCHEDULE_STORAGE_KEY }],
    open: async ({ storage }) => {
      const { service } = scheduleFixture(storage as never);
      return writesAtOnce({
        save: (n) =>
          service.createFromHistory(historyEntry(), { name: `G${n}`, recurrence: daily("09:00") }).schedule_id,
        remove: (id) => service.remove(id),
        ids: () => service.list().map((job) => job.schedule_id),
        clear: () => service.clearAll(),
      });
    },
    broken: [(valid) => ({ ...valid, schedule_id: 7 }), (valid) => ({ ...valid, recurrence: "daily" })],
  },
  {
    name: "watches",
    places: [{ local: VAULT_WATCH_STORAGE_KEY }],
    open: async (place) => {
      const service = new VaultWatchService({
        ...storeBasics(place),
        vaultValue: () => undefined,
        subscribeVault: () => () => undefined,
        notify: () => undefined,
        dispatch: async () => true,
      });
      return writesAtOnce({
        save: (n) => service.add({ key: `key_${n}`, mode: "any_change" })!.id,
        remove: (id) => service.remove(id),
        ids: () => service.list().map((watch) => watch.id),
      });
    },
    broken: [(valid) => ({ ...valid, id: 7 }), (valid) => ({ ...valid, key: ["inbox"] })],
    withoutClear: "the data registry has no category of watches",
  },
  {
    name: "queue",
    places: [{ local: QUEUE_STORAGE_KEY }],
    open: async (place) => {
      const service = new MissionQueueService({
        ...storeBasics(place),
        timers: idleTimers,
        runtime: {} as MissionQueueRuntime,
      });
      return writesAtOnce({
        save: (n) => service.enqueuePlan(hostPlan(), `Item ${n}`).id,
        remove: (id) => service.removeItem(id),
        ids: () => service.list().map((item) => item.id),
        clear: () => service.clearAll(),
      });
    },
    broken: [(valid) => ({ ...valid, id: 7 }), (valid) => ({ ...valid, kind: "future-kind" })],
  },
  {
    name: "routines",
    places: [{ local: ROUTINES_STORAGE_KEY }],
    open: async (place) => {
      const service = new RoutineService({ ...storeBasics(place), queue: {} as RoutineQueue });
      return writesAtOnce({
        save: (n) => service.save(`Routine ${n}`, [{ kind: "plan", label: "Step", plan: hostPlan() }])!.id,
        remove: (id) => service.remove(id),
        ids: () => service.list().map((routine) => routine.id),
      });
    },
    broken: [(valid) => ({ ...valid, id: 7 }), (valid) => ({ ...valid, items: "all" })],
    withoutClear: "the data registry has no category of routines",
  },
  {
    name: "Tailor candidates",
    places: [
      { local: CANDIDATES_KEY, list: "candidates" },
      { file: CANDIDATES_KEY, list: "candidates" },
    ],
    open: async ({ storage, store, now }) => {
      const service = new MissionCandidateService({
        storage: () => storage,
        openStore: async () => store,
        now,
        timers: idleTimers,
        orgModel: {} as CandidateOrgModel,
        verificationPolicy: () => "standard",
      });
      await service.ensureLoaded();
      return {
        save: (n) => {
          service.importJson(JSON.stringify({ candidates: [candidate(`cand_g${n}`, { title: `G${n}` })] }));
          return `cand_g${n}`;
        },
        remove: (id) => service.remove(id),
        ids: () => service.list().map((entry) => entry.id),
        clear: () => service.clear(),
        settle: () => service.flushSave(),
      };
    },
    broken: [(valid) => ({ ...valid, id: 7 }), (valid) => ({ ...valid, surfaces: "none" })],
  },
  {
    name: "Tailor documents",
    places: [
      { local: ORG_MODEL_KEY, list: "documents" },
      { file: ORG_MODEL_KEY, list: "documents" },
    ],
    open: async ({ storage, store, now }) => {
      const service = new OrgModelService({
        storage: () => storage as unknown as Storage,
        openStore: async () => store,
        now,
        timers: idleTimers,
      });
      await service.ensureLoaded();
      return {
        save: (n) => {
          service.update((state) => state.documents.push(tailorDocument(`doc_g${n}`, { importedAt: now() })));
          return `doc_g${n}`;
        },
        remove: (id) =>
          service.update((state) => {
            state.documents = state.documents.filter((document) => document.id !== id);
          }),
        ids: () => service.getState().documents.map((document) => document.id),
        clear: () => service.clear(),
        settle: () => service.flushSave(),
      };
    },
    broken: [(valid) => ({ ...valid, id: 7 }), (valid) => ({ ...valid, id: [valid.id] })],
  },
];

const SEED = Number(process.env.STORES_KEEP_SEED ?? Math.floor(Math.random() * 2 ** 31));
const ROUNDS = 12;

/** The entries of a stored list that are among the left-out ones, as JSON texts, in their order. */
function keptTexts(list: unknown, left: ReadonlySet<string>): string[] {
  return (Array.isArray(list) ? list : []).map((entry) => JSON.stringify(entry)).filter((text) => left.has(text));
}

type Picks = ReturnType<typeof seededPicks>;

/** A store's own valid records, as it writes them, mixed with left-out entries at random places. */
async function seeded(store: StoreCase, picks: Picks) {
  let clock = T0 + 1000;
  const place: Place = { storage: new MemoryStorage(), store: new MemoryStore(), now: () => (clock += 1000) };
  const first = await store.open(place);
  for (let i = 1 + picks.int(4); i > 0; i--) first.save(i);
  await first.settle();
  const valid = readPlace(place, store.places[0]) as Json[];
  const mixed: unknown[] = [...valid];
  const left: unknown[] = [];
  for (let i = 1 + picks.int(4); i > 0; i--) {
    // Some with a valid record's id.
    const entry = picks.chance(0.6) ? picks.pick(store.broken)(picks.pick(valid)) : picks.pick(JUNK);
    left.push(entry);
    mixed.splice(picks.int(mixed.length + 1), 0, entry);
  }
  for (const at of store.places) writePlace(place, at, mixed);
  const leftSet = new Set(left.map((entry) => JSON.stringify(entry)));
  return { place, first, leftSet, leftTexts: keptTexts(mixed, leftSet) };
}

const picksFor = (name: string) =>
  seededPicks(SEED ^ [...name].reduce((hash, c) => Math.imul(hash ^ c.charCodeAt(0), 31), 7));

describe(`no stored record is lost by a write (seed ${SEED}; STORES_KEEP_SEED repeats it)`, () => {
  for (const store of STORES)
    it(`${store.name}: left-out entries outlive saves, deletes and starts, unshown`, async () => {
      const picks = picksFor(store.name);
      for (let round = 0; round < ROUNDS; round++) {
        const { place, first, leftSet, leftTexts } = await seeded(store, picks);
        let serial = 100;
        const steps: string[] = [];
        const context = () => `seed ${SEED}, round ${round}: ${steps.join(", ")}`;

        const known = new Set(first.ids());
        let service = await store.open(place);
        const deleted = new Set<string>();
        for (let step = 0; step < 6; step++) {
          const ids = service.ids();
          expect(new Set(ids).size, context()).toBe(ids.length);
          expect(
            ids.filter((id) => deleted.has(id) || !known.has(id)),
            context(),
          ).toEqual([]);
          const choice = picks.int(3);
          if (choice === 0 || ids.length === 0) {
            const id = service.save(++serial);
            steps.push(`save ${id}`);
            known.add(id);
          } else if (choice === 1) {
            const id = picks.pick(ids);
            steps.push(`delete ${id}`);
            service.remove(id);
            deleted.add(id);
          } else {
            steps.push("restart");
            service = await store.open(place);
          }
          await service.settle();
          for (const at of store.places)
            expect(keptTexts(readPlace(place, at), leftSet), `${context()} in ${JSON.stringify(at)}`).toEqual(
              leftTexts,
            );
        }
        const again = await store.open(place);
        expect(
          again.ids().filter((id) => deleted.has(id) || !known.has(id)),
          context(),
        ).toEqual([]);
      }
    });
});

describe(`a clear of a whole store leaves nothing behind (seed ${SEED})`, () => {
  for (const store of STORES.filter((entry) => !entry.withoutClear))
    it(`${store.name}: the left-out entries go with the rest`, async () => {
      const { place, leftSet } = await seeded(store, picksFor(`${store.name} clear`));
      const service = await store.open(place);
      await service.clear!();
      await service.settle();
      for (const at of store.places) expect(keptTexts(readPlace(place, at), leftSet), JSON.stringify(at)).toEqual([]);
      expect((await store.open(place)).ids()).toEqual([]);
    });
});
