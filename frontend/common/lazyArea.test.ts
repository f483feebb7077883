import { describe, expect, it } from "vitest";
import { builtArea, lazyArea } from "./lazyArea";
import { seededPicks } from "../testing/seededRandom.mjs";

const SEED = Number(process.env.LAZY_AREA_SEED ?? Math.floor(Math.random() * 2 ** 31));

interface Build {
  resolve(value: number): void;
  reject(error: Error): void;
}

/** An area over builds the test settles by hand, one at a time. */
function handBuiltArea() {
  const builds: Build[] = [];
  const area = lazyArea<number>(
    () =>
      new Promise<number>((resolve, reject) => {
        builds.push({ resolve, reject });
      }),
  );
  return { area, builds };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe(`an area built on its first use (seed ${SEED})`, () => {
  it("is built once for every call while it builds, built again only after a failure, and never after a success", async () => {
    const { int, chance } = seededPicks(SEED);
    for (let round = 0; round < 200; round++) {
      const { area, builds } = handBuiltArea();
      // Each call's outcome, and the build it waited for.
      const calls: { build: number; outcome?: { value?: number; error?: string } }[] = [];
      let succeeded: number | null = null;
      let settledBuilds = 0;
      for (let step = 0; step < 2 + int(12); step++) {
        if (chance(0.6)) {
          const call: (typeof calls)[number] = { build: -1 };
          calls.push(call);
          area.load().then(
            (value) => (call.outcome = { value }),
            (error: Error) => (call.outcome = { error: error.message }),
          );
          await settle();
          call.build = succeeded === null ? builds.length - 1 : succeeded;
        } else if (builds.length > settledBuilds) {
          const build = builds[settledBuilds];
          if (chance(0.5)) {
            build.resolve(settledBuilds);
            succeeded = settledBuilds;
          } else build.reject(new Error(`build ${settledBuilds} failed`));
          settledBuilds++;
          await settle();
        }
        // Never a second build in flight, and none once one has succeeded.
        expect(builds.length - settledBuilds).toBeLessThanOrEqual(1);
        if (succeeded !== null) expect(builds.length).toBe(succeeded + 1);
        expect(area.current()).toBe(succeeded);
      }
      for (const call of calls.filter((c) => c.outcome))
        expect(call.outcome).toEqual(
          call.build === succeeded ? { value: succeeded } : { error: `build ${call.build} failed` },
        );
    }
  });

  it("hands every caller the same promise, so a view waiting on it sees one load", async () => {
    const { area, builds } = handBuiltArea();
    const first = area.load();
    expect(area.load()).toBe(first);
    await settle();
    builds[0].resolve(7);
    expect(await first).toBe(7);
    expect(area.load()).toBe(first);
  });

  it("starts no build until it is first called", () => {
    const { area, builds } = handBuiltArea();
    expect(builds).toHaveLength(0);
    expect(area.current()).toBeNull();
  });

  it("turns a build that throws at once into a failed load, and builds again on the next call", async () => {
    let calls = 0;
    const area = lazyArea(async () => {
      calls++;
      if (calls === 1) throw new Error("the chunk could not be fetched");
      return "built";
    });
    await expect(area.load()).rejects.toThrow("the chunk could not be fetched");
    expect(await area.load()).toBe("built");
    expect(calls).toBe(2);
  });

  it("a built area answers at once", async () => {
    const area = builtArea("ready");
    expect(area.current()).toBe("ready");
    expect(await area.load()).toBe("ready");
  });
});
