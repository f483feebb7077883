// @vitest-environment jsdom
// The generated store probe over every store the app reads at start or when a panel opens, and over
// one write of each store of the user's records (see testing/storeProbe.tsx). The seed is printed;
// STORE_PROBE_SEED runs one again.
import { writeFileSync } from "node:fs";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import {
  LARGE_SHAPES,
  type Path,
  SMALL_SHAPES,
  type ShapeName,
  bootOver,
  jsonCopy,
  memberPaths,
  pathText,
  seedOf,
  shapeValue,
  withMember,
} from "../testing/storeProbe";
import { PROBE_STORES, type ProbeStore } from "../testing/storeProbeCatalogue";
import { nestedWithin } from "../common/readByType";
import { seededRandom } from "../testing/seededRandom.mjs";

// Each case's composition runs on these in place of the page's timers: its saves and polls end with
// the case, not running on beside the next app booted, nor after the test.
const compositionTimers = await vi.hoisted(async () => (await import("../testing/clearableTimers")).clearableTimers());
vi.mock("../common/clock", async (original) => ({
  ...(await original<typeof import("../common/clock")>()),
  browserTimers: compositionTimers,
}));
afterEach(() => compositionTimers.clearAll());

const SEED = Number(process.env.STORE_PROBE_SEED ?? Math.floor(Math.random() * 2 ** 31));
/** A bound for one store's cases, so a hung case ends its test and no other; on a busy machine a store takes minutes. */
const PROBE_TIMEOUT_MS = 600_000;
/** Members below the top level varied per record, chosen by the generator. */
const NESTED_MEMBERS = 12;

interface Variation {
  path: Path;
  shape: ShapeName;
}
interface ProbeCase {
  value: unknown;
  variations: Variation[];
  /** The varied records in the stored list, beside their variations. */
  records?: { record: unknown; variation: Variation }[];
}
interface Fault {
  store: string;
  variations: string[];
  stopped: string[];
  missing?: string;
  rewritten?: true;
  /** The variations whose record a save of another record took out of the store. */
  lost?: string[];
  /** The save of another record did not reach the store. */
  unwritten?: true;
}

const nameSeed = (name: string) =>
  [...name].reduce((hash, char) => Math.imul(hash ^ char.charCodeAt(0), 16777619), SEED);

function pick<T>(items: readonly T[], count: number, random: () => number): T[] {
  const pool = [...items];
  const chosen: T[] = [];
  while (pool.length > 0 && chosen.length < count) chosen.push(pool.splice(Math.floor(random() * pool.length), 1)[0]);
  return chosen;
}

function at(value: unknown, path: Path): unknown {
  return path.reduce<unknown>((node, key) => (node as Record<string | number, unknown>)[key], value);
}

function withAt(value: unknown, path: Path, replacement: unknown): unknown {
  if (path.length === 0) return replacement;
  const copy = jsonCopy(value) as Record<string | number, unknown>;
  (at(copy, path.slice(0, -1)) as Record<string | number, unknown>)[path[path.length - 1]] = replacement;
  return copy;
}

/** The members varied in a record: every top-level one and a generated choice of deeper ones. */
function variedPaths(record: unknown, random: () => number): Path[] {
  const all = memberPaths(record, 4);
  const top = all.filter((path) => path.length === 1);
  return [
    ...top,
    ...pick(
      all.filter((path) => path.length > 1),
      NESTED_MEMBERS,
      random,
    ),
  ];
}

function variationsOf(record: unknown, random: () => number): Variation[] {
  const paths = typeof record === "object" && record !== null ? variedPaths(record, random) : [[]];
  const small = paths.flatMap((path) => SMALL_SHAPES.map((shape) => ({ path, shape })));
  const large = LARGE_SHAPES.map((shape) => ({ path: paths[Math.floor(random() * paths.length)], shape }));
  return [...small, ...large];
}

function varied(record: unknown, variation: Variation, random: () => number): unknown {
  const value = shapeValue(variation.shape, random);
  if (variation.path.length === 0) return typeof value === "symbol" ? undefined : value;
  return withMember(record, variation.path, value);
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * The cases of a store. A list (or a map by name) of records: the varied records, each with one
 * member replaced, share a stored list with the untouched ones, a batch at a time. One record: its
 * top-level members are read apart from each other, so a case varies one member under each of them.
 */
function casesOf(store: ProbeStore, value: unknown, random: () => number, batch = store.batch ?? 20): ProbeCase[] {
  if (!store.list) {
    const groups = new Map<string, Variation[]>();
    // A record under a single name (a map of one entry) is grouped one level down.
    const depth = isRecord(value) && Object.keys(value).length === 1 ? 2 : 1;
    for (const variation of variationsOf(value, random)) {
      const key = pathText(variation.path.slice(0, depth));
      groups.set(key, [...(groups.get(key) ?? []), variation]);
    }
    const cases: ProbeCase[] = [];
    // A variation of a member above the grouping level overlaps the groups below it: it runs alone.
    for (const [key, group] of [...groups.entries()].filter(([key]) => key.split(".").length < depth)) {
      groups.delete(key);
      for (const variation of group) cases.push({ value: varied(value, variation, random), variations: [variation] });
    }
    const rounds = Math.max(0, ...[...groups.values()].map((group) => group.length));
    for (let round = 0; round < rounds; round++) {
      const variations = [...groups.values()].flatMap((group) => (group[round] ? [group[round]] : []));
      for (let i = 0; i < variations.length; i += batch) {
        const chunk = variations.slice(i, i + batch);
        cases.push({ value: chunk.reduce((record, v) => varied(record, v, random), value), variations: chunk });
      }
    }
    return cases;
  }
  const held = at(value, store.list);
  const entries: [string, unknown][] = Array.isArray(held)
    ? held.map((record, i) => [String(i), record])
    : Object.entries(held as Record<string, unknown>);
  const [[targetKey, target], ...others] = entries;
  const records = variationsOf(target, random).map((variation, n) => {
    const record = varied(target, variation, random);
    const { idKey } = store;
    if (idKey && isRecord(record) && isRecord(target) && variation.path[0] !== idKey)
      record[idKey] = `${String(target[idKey])}_${n}`;
    return { key: `${targetKey}_${n}`, record, variation };
  });
  const small = records.filter((entry) => !LARGE_SHAPES.includes(entry.variation.shape));
  const large = records.filter((entry) => LARGE_SHAPES.includes(entry.variation.shape));
  const chunks: (typeof records)[] = [];
  for (let i = 0; i < small.length; i += batch) chunks.push(small.slice(i, i + batch));
  chunks.push(large);
  return chunks.map((chunk) => {
    const kept = chunk.filter((entry) => entry.record !== undefined);
    const stored = Array.isArray(held)
      ? [...kept.map((entry) => entry.record), ...others.map(([, record]) => record)]
      : Object.fromEntries([...kept.map((entry): [string, unknown] => [entry.key, entry.record]), ...others]);
    return {
      value: withAt(value, store.list!, stored),
      variations: chunk.map((entry) => entry.variation),
      records: kept.map(({ record, variation }) => ({ record, variation })),
    };
  });
}

const describeVariation = (variation: Variation) => `${pathText(variation.path) || "(record)"} ← ${variation.shape}`;

/**
 * The varied records a save of another record took out of the store. One the reader left out must
 * be there exactly as written; one it took may come back in the store's own form, under its id. One
 * nested past what the page can copy is not kept: every write of its list would fail on it.
 */
function lostBy(store: ProbeStore, probe: ProbeCase, storedText: string | null | undefined): string[] {
  let stored: unknown;
  try {
    stored = at(JSON.parse(storedText ?? "null"), store.list ?? []);
  } catch {
    stored = undefined;
  }
  const entries = Array.isArray(stored) ? stored : isRecord(stored) ? Object.values(stored) : [];
  const texts = new Set(entries.map((entry) => JSON.stringify(entry)));
  const { idKey } = store;
  const ids = new Set(entries.flatMap((entry) => (idKey && isRecord(entry) ? [entry[idKey]] : [])));
  return (probe.records ?? [])
    .filter(({ record }) => {
      if (!nestedWithin(record) || texts.has(JSON.stringify(record))) return false;
      const id = idKey && isRecord(record) ? record[idKey] : undefined;
      return !(typeof id === "string" && ids.has(id));
    })
    .map(({ variation }) => describeVariation(variation));
}

async function runCase(store: ProbeStore, probe: ProbeCase): Promise<Fault | null> {
  const written = JSON.stringify(probe.value);
  const app = await bootOver(seedOf(store.place, probe.value, store.base?.()));
  const { place } = store;
  const storedNow = () =>
    "local" in place
      ? (app.localValue(place.local) ?? undefined)
      : "file" in place
        ? JSON.stringify(app.fileValue(place.file, place.key))
        : "workspace" in place
          ? app.workspaceFile(place.workspace, place.path)
          : written;
  try {
    const afterStart = storedNow();
    const stopped = await app.open(store.views);
    const hidesShows = probe.variations.some(
      (variation) => store.showsFrom && pathText(variation.path).startsWith(pathText(store.showsFrom)),
    );
    const missing = !hidesShows && !app.text().includes(store.shows) ? store.shows : undefined;
    const kept =
      store.repairs ||
      (store.appends
        ? (storedNow() ?? "").includes(store.shows)
        : (store.viewsWrite ? afterStart : storedNow()) === written);
    const rewritten = kept ? undefined : (true as const);
    let lost: string[] = [];
    let unwritten: true | undefined;
    if (store.write) {
      const before = storedNow();
      await app.write(store.write);
      const after = storedNow();
      // A save that never reached the store would keep every record trivially.
      if (after === before) unwritten = true;
      lost = lostBy(store, probe, after);
    }
    if (stopped.length === 0 && !missing && !rewritten && lost.length === 0 && !unwritten) return null;
    return {
      store: store.name,
      variations: probe.variations.map(describeVariation),
      stopped,
      ...(missing ? { missing } : {}),
      ...(rewritten ? { rewritten } : {}),
      ...(lost.length > 0 ? { lost } : {}),
      ...(unwritten ? { unwritten } : {}),
    };
  } finally {
    app.close();
    compositionTimers.clearAll();
  }
}

const faults: Fault[] = [];
const timings: string[] = [];
const started = performance.now();

afterAll(() => {
  // STORE_PROBE_REPORT names a file that takes every fault found, for reading at leisure.
  const report = process.env.STORE_PROBE_REPORT;
  if (report) writeFileSync(report, JSON.stringify(faults, null, 1));
  console.log(`store probe seed ${SEED}: ${((performance.now() - started) / 1000).toFixed(1)} s`);
  console.log(timings.join("\n"));
});

describe(`every store read by type (seed ${SEED})`, () => {
  for (const store of PROBE_STORES)
    it(
      `${store.name}: no panel stops, the other records show${store.repairs ? "" : ", nothing is rewritten"}${store.write ? ", a save keeps every record" : ""}`,
      { timeout: PROBE_TIMEOUT_MS },
      async () => {
        vi.spyOn(console, "error").mockImplementation(() => undefined);
        vi.spyOn(console, "warn").mockImplementation(() => undefined);
        const storeStart = performance.now();
        const value = await store.value();
        const baseline = await runCase(store, { value, variations: [] });
        expect(baseline).toBeNull();
        const random = seededRandom(nameSeed(store.name));
        const cases = casesOf(store, value, random);
        const found: Fault[] = [];
        for (const probe of cases) {
          const fault = await runCase(store, probe);
          if (!fault) continue;
          // Name the members at fault: each variation of the failing case alone.
          if (probe.variations.length > 1) {
            const named = new Set(probe.variations.map(describeVariation));
            const singles = casesOf(store, value, seededRandom(nameSeed(store.name)), 1).filter((single) =>
              single.variations.some((variation) => named.has(describeVariation(variation))),
            );
            const before = found.length;
            for (const single of singles) {
              const alone = await runCase(store, single);
              if (alone) found.push(alone);
              if (found.length >= 8) break;
            }
            // Only the records together fail (a list the panel cuts short, say): the case is the fault.
            if (found.length === before) found.push(fault);
          } else found.push(fault);
          if (found.length >= 8) break;
        }
        timings.push(`${store.name}: ${cases.length} cases, ${((performance.now() - storeStart) / 1000).toFixed(1)} s`);
        faults.push(...found);
        vi.restoreAllMocks();
        expect(found).toEqual([]);
      },
    );
});
