import { afterEach, describe, expect, it, vi } from "vitest";
import { loadStore } from "../shell/native";
import { clearableTimers } from "../testing/clearableTimers";
import { FakeNative, MemoryStorage } from "../testing/fakeNative";
import { DesktopWorldModelService, buildFingerprint, normalizeLoadedState } from "./desktopWorldModelService";
import { buildWorldMatrixPrompt } from "./worldLearning";
import { WORLD_KEY, freshWorldState } from "./worldState";

const timers = clearableTimers();
afterEach(() => timers.clearAll());

function makeWorld(options: { shell?: FakeNative; storage?: MemoryStorage; now?: () => number } = {}) {
  const native = options.shell;
  let clock = 1_000_000;
  let drawn = 0;
  const world = new DesktopWorldModelService({
    isShell: () => native !== undefined,
    openStore: (path, opts) => loadStore(path, opts, (cmd, args) => native!.invoke(cmd, args) as never),
    storage: () => options.storage,
    clock: { now: options.now ?? (() => clock) },
    timers,
    random: (n) => String(++drawn).padStart(n, "0"),
  });
  return { world, advance: (ms: number) => (clock += ms) };
}

describe("fingerprints and entities", () => {
  it.each([
    ["chrome.exe", "  Inbox   -  Mail ", undefined, "chrome.exe|inbox - mail"],
    [" Mail.EXE ", "Inbox\t- Mail", " HTTPS://Mail.Test/ ", "mail.exe|inbox - mail|https://mail.test/"],
  ])("%s / %j", (process, title, url, expected) => {
    expect(buildFingerprint(process, title, url)).toBe(expected);
  });

  it("tracks a window as a program location, and a workspace copy as its own location", async () => {
    const { world } = makeWorld();
    await world.ensureLoaded();
    const host = world.upsertLocation(7, "  Inbox   -  Mail ", "chrome.exe", { width: 800, height: 600 });
    const scoped = world.upsertLocation(7, "  Inbox   -  Mail ", "chrome.exe", undefined, {
      scope: "environment",
      environmentId: "WS_1",
    });
    expect(host.fingerprint).toBe("chrome.exe|inbox - mail");
    expect(scoped.fingerprint).toBe("environment|ws_1|chrome.exe|inbox - mail");
    expect(scoped.id).not.toBe(host.id);
    const { program } = world.getEntitiesForLocation(host.id);
    expect(program).toMatchObject({ id: "prog_chrome_exe", name: "chrome", exeHints: ["chrome.exe"] });
    expect(program?.locations).toEqual([host.id, scoped.id]);
    expect(world.removeEnvironmentLocations("WS_1")).toBe(1);
    expect(world.getState().locations).toHaveLength(1);
  });

  it("links a site from a URL in the title", async () => {
    const { world } = makeWorld();
    const location = world.upsertLocation(9, "Docs https://docs.example.org/a - Browser", "browser.exe");
    expect(world.getEntitiesForLocation(location.id).site).toMatchObject({ origin: "https://docs.example.org" });
  });
});

describe("learning", () => {
  it("trusts 6 of 8 as reliable (70%), ranks it first, and hides methods under 3 attempts", () => {
    const { world } = makeWorld();
    const location = world.upsertLocation(1, "A", "a.exe");
    for (let i = 0; i < 8; i++) world.recordResolutionOutcome(location.id, "dwm_fingerprint", i < 6);
    world.recordResolutionOutcome(location.id, "process_only", false);
    world.recordResolutionOutcome(location.id, "process_only", false);
    const ranked = world.rankResolutionMethods(location.id);
    expect(ranked.trust.dwm_fingerprint).toBeCloseTo(0.7);
    expect(ranked.order.slice(0, 3)).toEqual(["exact_id", "native_hwnd", "dwm_fingerprint"]);
    expect(ranked.order.at(-1)).toBe("process_only");
    expect(world.getResolutionHintForLocation(location.id)).toBe("dwm-fingerprint reliable (70%)");
    expect(world.rankResolutionMethods("unknown").trust.uia_path).toBe(0.5);
  });

  it.each([
    [[], 2200],
    [[5000], 6000],
    [[100], 800],
    [[5000, 1000], 4560],
    [[-5, Number.NaN], 2200],
  ])("readiness after %j waits %i ms", (delays, expected) => {
    const { world } = makeWorld();
    for (const delay of delays) world.recordTimingObservation("prog_x", delay);
    expect(world.getReadinessWaitMs("prog_x")).toBe(expected);
  });

  it("keeps the last 60 timeline entries", () => {
    const { world } = makeWorld();
    for (let ts = 1; ts <= 61; ts++)
      world.appendTimeline({ ts, type: "track", locationId: "l", outcome: "ok", note: "" });
    const timeline = world.getState().timeline;
    expect(timeline).toHaveLength(60);
    expect(timeline[0].ts).toBe(2);
  });

  it("keeps remembered controls by key, counting repeats", () => {
    const { world } = makeWorld();
    const location = world.upsertLocation(1, "A", "a.exe");
    world.recordLocationElements(location.id, [{ automationId: "send", name: "Send", controlType: "button" }, {}]);
    world.recordLocationElements(location.id, [
      { automationId: "send", name: "SEND", controlType: "button", frameworkId: "Win32" },
    ]);
    expect(world.getState().locations[0].uiElements).toEqual([
      expect.objectContaining({ automationId: "send", seenCount: 2, frameworkId: "Win32" }),
    ]);
  });
});

describe("the world-matrix block", () => {
  it("is empty without locations and is cut to maxChars − 1 plus an ellipsis", () => {
    const state = freshWorldState(0);
    expect(buildWorldMatrixPrompt(state, 1600)).toBe("");
    state.locations.push({
      id: "loc_1",
      fingerprint: "a.exe|a",
      displayName: "a.exe: A",
      lastNativeWindowId: "native_1",
      lastSeenAt: 0,
      tags: [],
      scope: "host",
    });
    const full = buildWorldMatrixPrompt(state, 10_000, 0);
    expect(full.split("\n")).toEqual([
      "[DESKTOP_WORLD_MATRIX]",
      "ACTIVE_LOCATIONS: a.exe: A (high)",
      "PROGRAMS:",
      "SITES:",
      "RECENT_RUNS:",
      "INSTRUCTION: Live Desktop list is authoritative for current HWNDs; matrix provides stable identity.",
    ]);
    const cut = buildWorldMatrixPrompt(state, 40, 0);
    expect(cut).toHaveLength(40);
    expect(cut).toBe(`${full.slice(0, 39)}…`);
  });
});

describe("loading and saving", () => {
  const v1 = {
    schemaVersion: 1,
    worldId: "world_1_abc",
    updatedAt: 5,
    locations: [
      {
        id: "loc_a",
        fingerprint: "mail.exe|inbox - mail",
        displayName: "mail.exe: Inbox - Mail",
        lastNativeWindowId: "native_3",
        lastSeenAt: 4,
        tags: [],
      },
    ],
    timeline: [],
  };

  it("upgrades a version 1 state, rebuilds its entities and saves it again", async () => {
    vi.useFakeTimers();
    try {
      const storage = new MemoryStorage();
      storage.setItem(WORLD_KEY, JSON.stringify(v1));
      const { world } = makeWorld({ storage });
      const state = await world.ensureLoaded();
      expect(state).toMatchObject({ schemaVersion: 4, learning: { locations: [], programs: [] } });
      expect(state.locations[0].scope).toBe("host");
      expect(state.entities.map((entity) => entity.id)).toEqual(["prog_mail_exe"]);
      const writes = storage.writes;
      await vi.advanceTimersByTimeAsync(299);
      expect(storage.writes).toBe(writes);
      await vi.advanceTimersByTimeAsync(1);
      expect(JSON.parse(storage.getItem(WORLD_KEY)!).schemaVersion).toBe(4);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["not an object", "text"],
    ["an unknown version", { ...v1, schemaVersion: 9 }],
    ["an empty world id", { ...v1, worldId: "" }],
    ["a version 2 without entities", { ...v1, schemaVersion: 2 }],
    ["learning that is not two arrays", { ...v1, schemaVersion: 4, entities: [], learning: { locations: {} } }],
  ])("rejects %s", (_name, value) => {
    expect(normalizeLoadedState(value)).toBeNull();
  });

  it("drops invalid learning entries and defaults a zero delay", () => {
    const state = normalizeLoadedState({
      ...v1,
      schemaVersion: 4,
      entities: [{ type: "custom", id: "c1", locations: ["loc_a"], paths: ["x"] }],
      learning: {
        locations: [
          { locationId: 3, methods: [] },
          { locationId: "loc_a", methods: [{ method: "uia_path" }, { attempts: 2 }] },
        ],
        programs: [{ programId: "prog_a", surfaceDelayMsEwma: 0, samples: 1 }, { samples: 2 }],
      },
    });
    expect(state?.learning.locations).toEqual([
      {
        locationId: "loc_a",
        methods: [{ method: "uia_path", attempts: 0, successes: 0, lastOutcomeAt: 0 }],
        updatedAt: 0,
      },
    ]);
    expect(state?.learning.programs).toEqual([
      { programId: "prog_a", surfaceDelayMsEwma: 2200, samples: 1, updatedAt: 0 },
    ]);
    expect(state?.entities[0]).toMatchObject({ type: "custom", paths: ["x"] });
  });

  it("saves into the shell's settings.json beside other keys", async () => {
    vi.useFakeTimers();
    try {
      const native = new FakeNative();
      native.seedFile("settings.json", { corvanthe_halyx_settings: { theme: "dark" } });
      const { world } = makeWorld({ shell: native });
      await world.ensureLoaded();
      world.upsertLocation(1, "A", "a.exe");
      await vi.advanceTimersByTimeAsync(300);
      const disk = native.disk("settings.json");
      expect(disk).toHaveProperty("corvanthe_halyx_settings");
      expect((disk?.[WORLD_KEY] as { locations: unknown[] }).locations).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("starts fresh when the store fails", async () => {
    const native = new FakeNative();
    native.fail("plugin:store|load", "disk gone");
    const { world } = makeWorld({ shell: native });
    expect((await world.ensureLoaded()).locations).toEqual([]);
  });
});

describe("clearing the world model", () => {
  it("saves a fresh state, so the next load finds no location", async () => {
    const storage = new MemoryStorage();
    const { world } = makeWorld({ storage });
    await world.ensureLoaded();
    world.upsertLocation(7, "Inbox - Mail", "mail.exe", { width: 800, height: 600 });
    await world.clear();
    await vi.waitFor(() => expect(JSON.parse(storage.getItem(WORLD_KEY)!).locations).toEqual([]), { timeout: 3000 });
    const { world: next } = makeWorld({ storage });
    expect((await next.ensureLoaded()).locations).toEqual([]);
  });
});
