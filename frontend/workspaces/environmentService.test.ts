import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../testing/fakeNative";
import { createGrant } from "./bridgeAccess";
import {
  type EnvironmentDriver,
  EnvironmentDriverRegistry,
  type EnvironmentInspection,
  type HostProbe,
  type RuntimeSession,
  registerEnvironmentDrivers,
} from "./environmentDrivers";
import { type EnvironmentRecord, redactSecrets } from "./environmentRecord";
import {
  ACTIVE_TARGET_STORAGE_KEY,
  AUDIT_STORAGE_KEY,
  ENVIRONMENTS_STORAGE_KEY,
  HalyxEnvironmentService,
  MAX_ENVIRONMENTS,
} from "./environmentService";

const T0 = Date.parse("2026-03-01T10:00:00.000Z");

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A driver whose answers a test sets; every call is a spy. */
function fakeDriver(id = "cdp-browser", tier: "browser" | "compute" | "desktop" = "browser") {
  const surface = (targetId: string) => ({
    surfaceId: `environment:x:surface:${targetId}`,
    environmentId: "x",
    driverId: id,
    title: targetId,
  });
  const state = {
    inspection: { state: "ready", surfaces: [surface("P1")] } as EnvironmentInspection,
    startError: null as string | null,
  };
  const driver = {
    id,
    tier,
    supportedActions: new Set(["click"]),
    probeHost: vi.fn(async (): Promise<HostProbe> => ({
      available: true,
      capabilities: {} as never,
      browsers: [{ processName: "chromium" }],
      probedAt: T0,
    })),
    create: vi.fn(async (): Promise<unknown> => undefined),
    start: vi.fn(async (record: { environmentId: string; cdpPort?: number }): Promise<RuntimeSession> => {
      if (state.startError) throw new Error(state.startError);
      return {
        environmentId: record.environmentId,
        driverId: id,
        startedAt: T0,
        cdpPort: record.cdpPort,
        processId: 4242,
        surfaces: [surface("P1")],
        probe: {
          backgroundInput: "supported_page_content",
          programmaticCapture: "supported_page_content",
          downloadRedirect: "supported_page_content",
          probedAt: T0,
        },
      };
    }),
    stop: vi.fn(async (_record: EnvironmentRecord): Promise<unknown> => undefined),
    inspect: vi.fn(
      async (_record: EnvironmentRecord, _options?: { light: boolean }): Promise<EnvironmentInspection> =>
        state.inspection,
    ),
    reset: vi.fn(async () => undefined),
    delete: vi.fn(async () => undefined),
    execute: vi.fn(async () => ({ success: true })),
  };
  return { driver: driver as typeof driver & EnvironmentDriver, state, surface };
}

function setup(storage: Storage = new MemoryStorage(), drivers?: EnvironmentDriver[]) {
  const fake = fakeDriver();
  const registry = new EnvironmentDriverRegistry();
  registerEnvironmentDrivers(registry, drivers ?? [fake.driver]);
  let now = T0;
  const service = new HalyxEnvironmentService({ storage: () => storage, drivers: registry, now: () => now });
  return { service, storage, registry, ...fake, tick: (ms: number) => (now += ms) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("creating workspaces", () => {
  it("creates a browser workspace with an env id, the first port, and a created audit", async () => {
    const { service, driver, storage } = setup();
    const record = await service.create({ name: "  Marketing  " });
    expect(record.environmentId).toMatch(/^env_[0-9a-z]+_[0-9a-z]+_[0-9a-z]{5}$/);
    expect(record).toMatchObject({
      name: "Marketing",
      tier: "browser",
      driverId: "cdp-browser",
      state: "created",
      cdpPort: 9300,
      browserProcess: "chromium",
      rootPath: "",
      persistence: "persistent",
      bridgePolicy: { default: "ask", grants: [] },
      networkPolicy: { internet: "unsupported", localNetwork: "unsupported" },
      createdAt: "2026-03-01T10:00:00.000Z",
    });
    expect(record).not.toHaveProperty("resourcePolicy");
    expect(driver.create).toHaveBeenCalledWith(expect.objectContaining({ environmentId: record.environmentId }));
    expect(service.listAudit(record.environmentId)).toMatchObject([
      { type: "created", payload: { name: "Marketing", tier: "browser", browser: "chromium" } },
    ]);
    expect(JSON.parse(storage.getItem(ENVIRONMENTS_STORAGE_KEY)!)).toHaveLength(1);
    const second = await service.create({
      name: "B",
      timeoutMinutes: 5,
      bridgeDefault: "deny",
      browserProcess: "msedge",
    });
    expect(second).toMatchObject({
      cdpPort: 9301,
      resourcePolicy: { timeoutMinutes: 5 },
      bridgePolicy: { default: "deny" },
      browserProcess: "msedge",
    });
  });

  it.each([
    ["a blank name", { name: "  " }, "A workspace needs a name."],
    [
      "a tier without driver",
      { name: "x", tier: "desktop" },
      "environment_driver_unavailable: no desktop driver is registered.",
    ],
  ])("refuses %s", async (_name, input, message) => {
    const { service } = setup();
    await expect(service.create(input)).rejects.toThrow(message);
    expect(service.list()).toEqual([]);
  });

  it.each([
    [
      "with the probe's reason",
      { available: false, reason: "no Chromium browser found" },
      "environment_driver_unavailable: no Chromium browser found",
    ],
    ["without a reason", { available: false }, "environment_driver_unavailable: runtime unavailable"],
  ])("refuses an unavailable runtime %s", async (_name, probe, message) => {
    const { service, driver } = setup();
    driver.probeHost.mockResolvedValueOnce({ ...probe, capabilities: {} as never, probedAt: T0 });
    await expect(service.create({ name: "x" })).rejects.toThrow(message);
  });

  it("removes the record again when the driver cannot create its folders", async () => {
    const { service, driver, storage } = setup();
    driver.create.mockRejectedValueOnce(new Error("create root: disk full"));
    await expect(service.create({ name: "x" })).rejects.toThrow("create root: disk full");
    expect(service.list()).toEqual([]);
    expect(JSON.parse(storage.getItem(ENVIRONMENTS_STORAGE_KEY)!)).toEqual([]);
  });

  it("refuses a 33rd workspace and accepts one after a delete", async () => {
    const { service } = setup();
    for (let i = 0; i < MAX_ENVIRONMENTS; i++) await service.create({ name: `w${i}` });
    await expect(service.create({ name: "one more" })).rejects.toThrow(
      "environment_resource_limit: at most 32 workspaces.",
    );
    const [first] = service.list();
    await service.delete(first.environmentId);
    expect((await service.create({ name: "one more" })).cdpPort).toBe(9300);
  });

  it("allocates and reallocates ports in 9300..9399", async () => {
    const { service } = setup();
    const a = await service.create({ name: "a" });
    await service.create({ name: "b" });
    expect(service.allocatePort()).toBe(9302);
    expect(service.reallocatePort(a.environmentId, [9302, 9303])).toBe(9304);
    expect(service.get(a.environmentId)?.cdpPort).toBe(9304);
    const everyPort = Array.from({ length: 100 }, (_, i) => 9300 + i);
    expect(() => service.reallocatePort(a.environmentId, everyPort)).toThrow(
      "environment_resource_limit: no free workspace port left.",
    );
    expect(service.get(a.environmentId)?.cdpPort).toBe(9304);
  });
});

describe("starting, repairing and stopping", () => {
  it("shares one driver start between two starts in the same tick and records ready", async () => {
    const { service, driver } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    const gate = deferred<void>();
    driver.start.mockImplementationOnce(async (record) => {
      await gate.promise;
      return {
        environmentId: record.environmentId,
        driverId: "cdp-browser",
        startedAt: T0,
        cdpPort: 9310,
        processId: 77,
        surfaces: [],
      };
    });
    const [one, two] = [service.start(id), service.start(id)];
    expect(service.get(id)?.state).toBe("starting");
    gate.resolve();
    expect(await one).toBe(await two);
    expect(driver.start).toHaveBeenCalledTimes(1);
    expect(service.get(id)).toMatchObject({
      state: "ready",
      browserPid: 77,
      cdpPort: 9310,
      lastStartedAt: "2026-03-01T10:00:00.000Z",
    });
    expect(service.listAudit(id, 1)).toMatchObject([{ type: "started", payload: { surfaces: 0, cdpPort: 9310 } }]);
    expect(service.isReady(id)).toBe(true);
    // A live ready session is answered after an inspect, without a second start.
    await service.start(id);
    expect(driver.start).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a plain failure gets the start prefix", "launch: no browser", "environment_start_failed: launch: no browser"],
    [
      "a workspace error stays as it is",
      "environment_resource_limit: no free workspace port left.",
      "environment_resource_limit: no free workspace port left.",
    ],
    [
      "a code that does not begin with environment_ gets the start prefix",
      "driver_action_unsupported: no driver",
      "environment_start_failed: driver_action_unsupported: no driver",
    ],
  ])("%s", async (_name, error, message) => {
    const { service, state } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    state.startError = error;
    await expect(service.start(id)).rejects.toThrow(message);
    expect(service.get(id)).toMatchObject({ state: "error", lastError: message });
    expect(service.listAudit(id, 1)).toMatchObject([{ type: "start_failed", payload: { error: message } }]);
    expect(service.getRuntimeSession(id)).toBeUndefined();
  });

  it("a repair during a start waits for that start", async () => {
    const { service, driver } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    const starting = service.start(id);
    const repaired = await service.recover(id, "step failed");
    expect(repaired).toMatchObject({ repairs: [], kind: "relaunched" });
    expect(repaired.session).toBe(await starting);
    expect(driver.start).toHaveBeenCalledTimes(1);
  });

  it("a driver without repair restarts; busy stays busy", async () => {
    const { service, driver } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    await service.start(id);
    service.setBusy(id, true);
    const result = await service.recover(id, "page hung");
    expect(result).toMatchObject({ repairs: ["restarted the workspace runtime"], kind: "relaunched" });
    expect(driver.start).toHaveBeenCalledTimes(2);
    expect(service.listAudit(id, 1)).toMatchObject([
      { type: "recovered", payload: { reason: "page hung", kind: "relaunched", surfaces: 1 } },
    ]);
  });

  it("a driver repair keeps the state, a failing one records the error", async () => {
    const { service, driver } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    const session = await service.start(id);
    const recover = vi.fn(async () => ({ session, repairs: ["reloaded page"], kind: "rebound" as const }));
    Object.assign(driver, { recover });
    expect(await service.recover(id, "x")).toMatchObject({ kind: "rebound" });
    expect(service.get(id)?.state).toBe("ready");
    recover.mockRejectedValueOnce(new Error("port silent"));
    await expect(service.recover(id, "y")).rejects.toThrow("environment_start_failed: port silent");
    expect(service.get(id)).toMatchObject({ state: "error", lastError: "environment_start_failed: port silent" });
    expect(service.listAudit(id, 1)).toMatchObject([{ type: "recovery_failed", payload: { reason: "y" } }]);
  });

  it("refuses a repair while stopping", async () => {
    const { service, driver } = setup();
    const { environmentId: id } = await service.create({ name: "Research" });
    await service.start(id);
    const gate = deferred<void>();
    driver.stop.mockImplementationOnce(() => gate.promise);
    const stopping = service.stop(id);
    await expect(service.recover(id, "x")).rejects.toThrow('environment_not_ready: "Research" is stopping.');
    gate.resolve();
    await stopping;
    expect(service.get(id)).toMatchObject({ state: "stopped" });
    expect(service.get(id)).not.toHaveProperty("browserPid");
  });

  it("stop drops the session and records stopped even when the driver fails, then throws", async () => {
    const { service, driver } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    await service.start(id);
    driver.stop.mockRejectedValueOnce(new Error("kill: permission denied"));
    await expect(service.stop(id)).rejects.toThrow("kill: permission denied");
    expect(service.get(id)?.state).toBe("stopped");
    expect(service.getRuntimeSession(id)).toBeUndefined();
    expect(service.listAudit(id, 1)[0].type).toBe("stopped");
  });

  it("ensureStarted restarts a workspace whose browser went away", async () => {
    const { service, driver, state } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    await service.start(id);
    expect(await service.ensureStarted(id)).toBeDefined();
    expect(driver.start).toHaveBeenCalledTimes(1);
    state.inspection = { state: "stopped", detail: "browser exited", surfaces: [] };
    driver.start.mockImplementationOnce(async (record) => {
      expect(service.get(record.environmentId)?.state).toBe("starting");
      return { environmentId: id, driverId: "cdp-browser", startedAt: T0, surfaces: [] };
    });
    await service.ensureStarted(id);
    expect(driver.start).toHaveBeenCalledTimes(2);
  });
});

describe("inspection, health and reconcile", () => {
  const ready = { state: "ready", surfaces: [] } as EnvironmentInspection;
  it.each([
    [
      "ready, browser closed",
      "ready",
      true,
      { state: "stopped", detail: "gone", surfaces: [] },
      "stopped",
      "browser_closed",
    ],
    [
      "busy, browser not alive",
      "busy",
      true,
      { state: "degraded", browserAlive: false, surfaces: [] },
      "stopped",
      "browser_closed",
    ],
    [
      "ready, port silent",
      "ready",
      true,
      { state: "degraded", detail: "no answer on 9300", browserAlive: true, surfaces: [] },
      "degraded",
      "degraded",
    ],
    ["degraded answering ready again", "degraded", true, ready, "ready", null],
    ["ready without a session", "ready", false, ready, "stopped", null],
    [
      "degraded staying degraded: no second audit",
      "degraded",
      true,
      { state: "degraded", surfaces: [] },
      "degraded",
      null,
    ],
  ] as const)("%s", async (_name, from, withSession, answer, to, audit) => {
    const { service, state } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    if (withSession) await service.start(id);
    service.update(id, { state: from });
    state.inspection = answer as EnvironmentInspection;
    const before = service.listAudit(id).length;
    expect(await service.inspect(id)).toEqual(answer);
    expect(service.get(id)?.state).toBe(to);
    const added = service.listAudit(id).slice(0, service.listAudit(id).length - before);
    expect(added.map((event) => event.type)).toEqual(audit ? [audit] : []);
    if (to === "stopped") expect(service.get(id)).not.toHaveProperty("browserPid");
  });

  it("a ready answer hands its surfaces to the session", async () => {
    const { service, state, surface } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    await service.start(id);
    state.inspection = { state: "ready", surfaces: [surface("P2"), { ...surface("P3"), nativeWindowId: "native_9" }] };
    await service.inspect(id);
    expect(service.getSurfaces(id).map((s) => s.title)).toEqual(["P2", "P3"]);
    expect(service.findSurface(id, "native_9")?.title).toBe("P3");
    expect(service.findSurface(id, "environment:x:surface:P2")?.title).toBe("P2");
  });

  it("the monitor runs a pass every 30 s, never two at once, and skips starting workspaces", async () => {
    const { service, driver } = setup();
    const a = (await service.create({ name: "a" })).environmentId;
    const b = (await service.create({ name: "b" })).environmentId;
    await service.start(a);
    await service.start(b);
    driver.inspect.mockClear();
    const slow = deferred<EnvironmentInspection>();
    driver.inspect.mockImplementationOnce(() => slow.promise);
    const stop = service.startHealthMonitor();
    expect(service.startHealthMonitor()).toBeTypeOf("function");
    await vi.advanceTimersByTimeAsync(29999);
    expect(driver.inspect).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(driver.inspect).toHaveBeenCalledTimes(1);
    expect(driver.inspect).toHaveBeenLastCalledWith(expect.objectContaining({ environmentId: a }), { light: true });
    await vi.advanceTimersByTimeAsync(30000);
    expect(driver.inspect).toHaveBeenCalledTimes(1);
    slow.resolve({ state: "ready", surfaces: [] });
    await vi.advanceTimersByTimeAsync(0);
    expect(driver.inspect).toHaveBeenCalledTimes(2);
    // A workspace being repaired is left alone by the pass.
    driver.inspect.mockClear();
    const repair = deferred<never>();
    Object.assign(driver, { recover: () => repair.promise });
    const repairing = service.recover(b, "slow page").catch(() => undefined);
    await service.checkHealthAll();
    expect(driver.inspect.mock.calls.map(([record]) => record.environmentId)).toEqual([a]);
    repair.reject(new Error("gave up"));
    await repairing;
    stop();
    driver.inspect.mockClear();
    await vi.advanceTimersByTimeAsync(90000);
    expect(driver.inspect).not.toHaveBeenCalled();
  });

  it("a health pass skips a ready workspace whose start is checking it", async () => {
    const { service, driver } = setup();
    const a = (await service.create({ name: "a" })).environmentId;
    const b = (await service.create({ name: "b" })).environmentId;
    await service.start(a);
    await service.start(b);
    const check = deferred<EnvironmentInspection>();
    driver.inspect.mockClear();
    driver.inspect.mockImplementationOnce(() => check.promise);
    const again = service.start(b);
    expect(driver.inspect).toHaveBeenCalledTimes(1);
    await service.checkHealthAll();
    expect(driver.inspect.mock.calls.map(([record]) => record.environmentId)).toEqual([b, a]);
    check.resolve({ state: "ready", surfaces: [] });
    await again;
    expect(driver.start).toHaveBeenCalledTimes(2);
  });

  it("reconcile re-adopts live workspaces and removes every stale pid", async () => {
    const storage = new MemoryStorage();
    const first = setup(storage);
    const live = (await first.service.create({ name: "live" })).environmentId;
    const dead = (await first.service.create({ name: "dead" })).environmentId;
    const fresh = (await first.service.create({ name: "fresh" })).environmentId;
    await first.service.start(live);
    await first.service.start(dead);
    const second = setup(storage);
    expect(second.service.list().map((r) => [r.name, r.state, r.browserPid])).toEqual([
      ["live", "stopped", 4242],
      ["dead", "stopped", 4242],
      ["fresh", "created", undefined],
    ]);
    second.driver.inspect.mockImplementation(async (record) =>
      record.environmentId === live
        ? { state: "ready", surfaces: [second.surface("P9")] }
        : { state: "stopped", surfaces: [] },
    );
    await second.service.reconcileAll();
    expect(second.driver.inspect.mock.calls.map(([record]) => record.environmentId)).toEqual([live, dead]);
    expect(second.service.get(live)).toMatchObject({ state: "ready", browserPid: 4242 });
    expect(second.service.getRuntimeSession(live)).toMatchObject({
      processId: 4242,
      cdpPort: 9300,
      surfaces: [{ title: "P9" }],
    });
    expect(second.service.listAudit(live, 1)).toMatchObject([{ type: "readopted", payload: { surfaces: 1 } }]);
    expect(second.service.get(dead)?.state).toBe("stopped");
    expect(second.service.get(dead)).not.toHaveProperty("browserPid");
    expect(second.service.get(fresh)?.state).toBe("created");
  });

  it("a workspace whose browser closed with the app stays stopped, saying so, until Start", async () => {
    const storage = new MemoryStorage();
    const first = setup(storage);
    const ran = (await first.service.create({ name: "ran" })).environmentId;
    const idle = (await first.service.create({ name: "idle" })).environmentId;
    await first.service.start(ran);
    await first.service.start(idle);
    await first.service.stop(idle);
    const second = setup(storage);
    second.driver.inspect.mockResolvedValue({ state: "stopped", surfaces: [] });
    await second.service.reconcileAll();
    expect(second.service.get(ran)).toMatchObject({
      state: "stopped",
      lastError: "the browser closed with Halyx; Start opens it again with this workspace's profile (logins kept).",
    });
    expect(second.service.get(ran)).not.toHaveProperty("browserPid");
    expect(second.service.getRuntimeSession(ran)).toBeUndefined();
    // One the user had stopped says nothing of the kind.
    expect(second.service.get(idle)?.state).toBe("stopped");
    expect(second.service.get(idle)).not.toHaveProperty("lastError");
    // A third start of the app still reads the same; Start clears it.
    const third = setup(storage);
    third.driver.inspect.mockResolvedValue({ state: "stopped", surfaces: [] });
    await third.service.reconcileAll();
    expect(third.service.get(ran)?.lastError).toMatch(/^the browser closed with Halyx;/);
    await third.service.start(ran);
    expect(third.service.get(ran)).toMatchObject({ state: "ready" });
    expect(third.service.get(ran)).not.toHaveProperty("lastError");
  });
});

describe("reset, delete, targets", () => {
  it("reset keeps only persistent grants and returns to created", async () => {
    const { service, driver } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    await service.start(id);
    const request = {
      environmentId: id,
      missionId: "m",
      stepId: "s",
      capability: "host_file_read" as const,
      resourceId: "/x",
      access: "read" as const,
    };
    for (const duration of ["once", "mission", "persistent"] as const)
      service.addGrant(id, createGrant(request, duration, T0));
    await service.reset(id, { deleteFiles: false });
    expect(driver.stop).toHaveBeenCalledTimes(1);
    expect(driver.reset).toHaveBeenCalledWith(expect.anything(), { deleteFiles: false });
    expect(service.get(id)).toMatchObject({ state: "created" });
    expect(service.get(id)?.bridgePolicy.grants.map((g) => g.duration)).toEqual(["persistent"]);
    expect(service.listAudit(id, 1)).toMatchObject([{ type: "reset", payload: { deleteFiles: false } }]);
  });

  it("grants: added and revoked with their audit, a finished run's mission grants pruned everywhere", async () => {
    const { service, storage } = setup();
    const a = (await service.create({ name: "a" })).environmentId;
    const b = (await service.create({ name: "b" })).environmentId;
    const request = (environmentId: string) => ({
      environmentId,
      missionId: "run_1",
      stepId: "s",
      capability: "host_file_read" as const,
      resourceId: "/x",
      access: "read" as const,
    });
    const kept = createGrant(request(a), "persistent", T0);
    const revoked = createGrant(request(a), "persistent", T0);
    service.addGrant(a, kept);
    service.addGrant(a, revoked);
    service.addGrant(a, createGrant(request(a), "mission", T0));
    service.addGrant(b, createGrant(request(b), "mission", T0));
    expect(service.listAudit(a, 1)).toMatchObject([
      {
        type: "bridge_granted",
        payload: { capability: "host_file_read", resourceId: "/x", access: "read", duration: "mission" },
      },
    ]);
    service.revokeGrant(a, revoked.grantId);
    expect(service.listAudit(a, 1)).toMatchObject([{ type: "bridge_revoked", payload: { grantId: revoked.grantId } }]);
    service.pruneMissionGrants("run_1");
    expect(service.get(a)?.bridgePolicy.grants).toEqual([kept]);
    expect(service.get(b)?.bridgePolicy.grants).toEqual([]);
    const stored = JSON.parse(storage.getItem(ENVIRONMENTS_STORAGE_KEY)!) as { bridgePolicy: { grants: unknown[] } }[];
    expect(stored.map((record) => record.bridgePolicy.grants.length)).toEqual([1, 0]);
    service.setBridgeDefault(a, "deny");
    expect(service.get(a)?.bridgePolicy).toEqual({ default: "deny", grants: [kept] });
  });

  it("refreshes surfaces from a driver that lists them, renames and sets paths", async () => {
    const { service, driver, surface } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    expect(await service.refreshSurfaces(id)).toEqual([]);
    await service.start(id);
    expect((await service.refreshSurfaces(id)).map((s) => s.title)).toEqual(["P1"]);
    Object.assign(driver, { listSurfaces: async () => [surface("P7")] });
    expect((await service.refreshSurfaces(id)).map((s) => s.title)).toEqual(["P7"]);
    expect(service.getSurfaces(id).map((s) => s.title)).toEqual(["P7"]);
    expect(service.rename(id, "  Renamed ").name).toBe("Renamed");
    expect(() => service.rename(id, " ")).toThrow("A workspace needs a name.");
    expect(service.setPaths(id, { rootPath: "/r", browserProfilePath: "/r/browser" })).toMatchObject({
      rootPath: "/r",
      browserProfilePath: "/r/browser",
    });
  });

  it("delete of the active workspace makes the host active and keeps its audit", async () => {
    const { service, storage } = setup();
    const { environmentId: id } = await service.create({ name: "gone" });
    service.setActiveTarget({ kind: "environment", environmentId: id });
    expect(JSON.parse(storage.getItem(ACTIVE_TARGET_STORAGE_KEY)!)).toEqual({ kind: "environment", environmentId: id });
    await service.delete(id);
    expect(service.getActiveTarget()).toEqual({ kind: "host" });
    expect(storage.getItem(ACTIVE_TARGET_STORAGE_KEY)).toBeNull();
    expect(service.list()).toEqual([]);
    expect(service.listAudit(id).map((e) => e.type)).toEqual(["deleted", "created"]);
    service.setActiveTarget({ kind: "environment", environmentId: "env_nothing" });
    expect(service.getActiveTarget()).toEqual({ kind: "host" });
  });

  it("setBusy flips ready and busy without writing", async () => {
    const { service, storage } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    await service.start(id);
    const written = storage.getItem(ENVIRONMENTS_STORAGE_KEY);
    const listener = vi.fn();
    service.subscribe(listener);
    service.setBusy(id, true);
    expect(service.get(id)?.state).toBe("busy");
    expect(storage.getItem(ENVIRONMENTS_STORAGE_KEY)).toBe(written);
    service.setBusy(id, false);
    expect(service.get(id)?.state).toBe("ready");
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("names a missing workspace and a record whose driver this build lacks", async () => {
    const { service } = setup();
    expect(() => service.require("env_x")).toThrow("environment_not_found: no Private Workspace with id env_x.");
    expect(() => service.update("env_x", {})).toThrow("environment_not_found: env_x");
    expect(() => service.driverFor({ driverId: "web-compute", tier: "compute" })).toThrow(
      "environment_driver_unavailable: no compute driver is registered in this build.",
    );
  });
});

describe("audit, secrets and accounts", () => {
  it("redacts secret-named keys at any depth but keeps credentialRef and empty texts", () => {
    expect(
      redactSecrets({
        password: "hunter2",
        note: "hello",
        credentialRef: "vault:1",
        nested: [{ apiKey: "k", API_KEY: "", sessionId: 5, deeper: { Cookie: "c" } }],
      }),
    ).toEqual({
      password: "[redacted]",
      note: "hello",
      credentialRef: "vault:1",
      nested: [{ apiKey: "[redacted]", API_KEY: "", sessionId: 5, deeper: { Cookie: "[redacted]" } }],
    });
  });

  it("stores audit payloads redacted, newest first, at most 500", async () => {
    const { service } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    service.appendAudit(id, "note", { password: "p", note: "n" }, { missionId: "m1", stepId: "s1" });
    expect(service.listAudit(id, 1)).toMatchObject([
      { type: "note", missionId: "m1", stepId: "s1", payload: { password: "[redacted]", note: "n" } },
    ]);
    for (let i = 0; i < 600; i++) service.appendAudit(id, `e${i}`);
    expect(service.listAudit(undefined, 1000)).toHaveLength(500);
    expect(service.listAudit(id, 2).map((e) => e.type)).toEqual(["e599", "e598"]);
    service.recordReceipt({
      receiptId: "r1",
      environmentId: id,
      missionId: "m",
      stepId: "s",
      grantId: "",
      resourceId: "/x",
      capability: "host_file_read",
      operation: "request",
      result: "denied",
      createdAt: "t",
    });
    expect(service.listReceipts(id)).toMatchObject([{ receiptId: "r1", result: "denied" }]);
    service.clearAudit();
    expect(service.listAudit()).toEqual([]);
  });

  it.each([
    ["no service", { label: "x" }, "service is required"],
    ["no label", { service: "Mail", label: " " }, "label is required"],
    [
      "credential injection",
      { service: "Mail", label: "me", sessionMode: "credential_injection" },
      "credential_injection is not available: Halyx has no OS-backed secret store yet. Sign in manually inside the workspace; the profile keeps the session.",
    ],
    [
      "a key holding text",
      { service: "Mail", label: "me", apiKey: "sk-1" },
      "refusing to store a secret-looking field (apiKey); account records hold references only",
    ],
  ])("refuses an account with %s", async (_name, input, message) => {
    const { service } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    expect(() => service.addAccount(id, input)).toThrow(message);
  });

  it("adds and removes account labels", async () => {
    const { service } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    const account = service.addAccount(id, {
      service: " Mail ",
      label: " work ",
      credentialRef: "vault:mail",
      password: "  ",
    });
    expect(account).toMatchObject({
      service: "Mail",
      label: "work",
      credentialRef: "vault:mail",
      sessionMode: "browser_session",
    });
    expect(account.accountRefId).toMatch(/^acct_\d+_[0-9a-z]{6}$/);
    expect(
      service.addAccount(id, { service: "S", label: "L", accountRefId: " mine ", sessionMode: "manual" }),
    ).toMatchObject({ accountRefId: "mine", sessionMode: "manual" });
    service.removeAccount(id, account.accountRefId);
    expect(service.get(id)?.accountRefs.map((a) => a.accountRefId)).toEqual(["mine"]);
    expect(service.listAudit(id, 3).map((e) => e.type)).toEqual(["account_removed", "account_added", "account_added"]);
  });
});

describe("export and import", () => {
  it("exports every workspace as stopped without a pid", async () => {
    const { service } = setup();
    const { environmentId: id } = await service.create({ name: "a" });
    await service.start(id);
    const exported = JSON.parse(service.exportJson());
    expect(exported).toMatchObject({ schema: "corvanthe-environments-export-v1", exportedAt: T0 });
    expect(exported.environments).toHaveLength(1);
    expect(exported.environments[0].state).toBe("stopped");
    expect(exported.environments[0]).not.toHaveProperty("browserPid");
  });

  it.each([
    ["text that is no JSON", "{", "Invalid JSON"],
    ["neither list nor object with one", '{"workspaces": []}', "Expected an array or { environments: [...] }"],
    ["no valid record", '[{"schemaVersion": 2}]', "No valid Private Workspaces in file"],
  ])("refuses %s", (_name, text, error) => {
    const { service } = setup();
    expect(service.importJson(text)).toEqual({ ok: false, error });
  });

  const exportedRecord = (id: string, extra: Record<string, unknown> = {}) => ({
    schemaVersion: 1,
    environmentId: id,
    name: id,
    tier: "browser",
    driverId: "cdp-browser",
    state: "ready",
    browserPid: 999,
    bridgePolicy: { default: "ask", grants: [] },
    accountRefs: [],
    updatedAt: "2026-02-01T00:00:00.000Z",
    ...extra,
  });
  const crafted = {
    grantId: "grant_1_1",
    environmentId: "env_new",
    capability: "host_file_write",
    resourceId: "C:\\Windows\\System32",
    access: "write",
    duration: "persistent",
    createdAt: "2026-01-01T00:00:00.000Z",
  };

  it("exports and imports as stopped, leaving behind the error of any other state and keeping a stop's reason", async () => {
    const { service } = setup();
    const { environmentId: failed } = await service.create({ name: "failed" });
    service.setState(failed, "error", "environment_start_failed: Chromium exited");
    const { environmentId: closed } = await service.create({ name: "closed" });
    service.setState(closed, "stopped", "the browser closed with Halyx");
    const exported = JSON.parse(service.exportJson()).environments as { name: string; lastError?: string }[];
    expect(exported.map((e) => [e.name, e.lastError])).toEqual(
      expect.arrayContaining([
        ["failed", undefined],
        ["closed", "the browser closed with Halyx"],
      ]),
    );
    const text = JSON.stringify({
      environments: [
        exportedRecord("env_err", { state: "error", lastError: "environment_start_failed: old" }),
        exportedRecord("env_stop", { state: "stopped", lastError: "stopped for a reason" }),
      ],
    });
    expect(service.importJson(text)).toMatchObject({ ok: true, count: 2 });
    expect(service.get("env_err")).toMatchObject({ state: "stopped" });
    expect(service.get("env_err")).not.toHaveProperty("lastError");
    expect(service.get("env_stop")).toMatchObject({ state: "stopped", lastError: "stopped for a reason" });
  });

  it("never takes grants from a file: a new record gets none, an existing one keeps its own", async () => {
    const { service } = setup();
    const local = await service.create({ name: "local" });
    const own = createGrant(
      {
        environmentId: local.environmentId,
        missionId: "m",
        stepId: "s",
        capability: "host_file_read",
        resourceId: "/mine",
        access: "read",
      },
      "persistent",
      T0,
    );
    service.addGrant(local.environmentId, own);
    const text = JSON.stringify({
      environments: [
        exportedRecord("env_new", { bridgePolicy: { default: "ask", grants: [crafted] } }),
        exportedRecord(local.environmentId, {
          updatedAt: "2030-01-01T00:00:00.000Z",
          bridgePolicy: { default: "deny", grants: [crafted] },
        }),
      ],
    });
    expect(service.importJson(text)).toEqual({ ok: true, count: 2, skipped: 0 });
    expect(service.get("env_new")?.bridgePolicy).toEqual({ default: "ask", grants: [] });
    expect(service.get(local.environmentId)?.bridgePolicy).toEqual({ default: "deny", grants: [own] });
    expect(service.get("env_new")).toMatchObject({ state: "stopped", cdpPort: 9301 });
    expect(service.get("env_new")).not.toHaveProperty("browserPid");
  });

  it("keeps the newer local policy default and resolves port clashes", async () => {
    const { service } = setup();
    const a = await service.create({ name: "a" });
    service.setBridgeDefault(a.environmentId, "deny");
    const b = await service.create({ name: "b" });
    const text = JSON.stringify([
      exportedRecord(a.environmentId, { cdpPort: 9301, bridgePolicy: { default: "ask", grants: [] } }),
      exportedRecord("env_other", { cdpPort: 9301 }),
      exportedRecord("env_free", { cdpPort: 9350 }),
    ]);
    expect(service.importJson(text)).toMatchObject({ ok: true, count: 3 });
    expect(service.get(a.environmentId)).toMatchObject({ cdpPort: 9300, bridgePolicy: { default: "deny" } });
    expect(service.get(b.environmentId)?.cdpPort).toBe(9301);
    expect(service.get("env_other")?.cdpPort).toBe(9302);
    expect(service.get("env_free")?.cdpPort).toBe(9350);
  });

  it("never drops local workspaces: new ones fill free slots only", async () => {
    const { service } = setup();
    for (let i = 0; i < MAX_ENVIRONMENTS - 1; i++) await service.create({ name: `w${i}` });
    const before = service.list().map((r) => r.environmentId);
    const text = JSON.stringify([
      exportedRecord("env_n1"),
      exportedRecord("env_n2"),
      exportedRecord(before[0], { name: "renamed" }),
    ]);
    expect(service.importJson(text)).toEqual({ ok: true, count: 2, skipped: 1 });
    expect(service.list().map((r) => r.environmentId)).toEqual([...before, "env_n1"]);
    expect(service.get(before[0])?.name).toBe("renamed");
  });
});

describe("storage", () => {
  it("loads valid records as stopped (created stays), good audit events and a known active target", () => {
    const storage = new MemoryStorage();
    storage.setItem(
      ENVIRONMENTS_STORAGE_KEY,
      JSON.stringify([
        {
          schemaVersion: 1,
          environmentId: "env_a",
          name: "a",
          tier: "browser",
          driverId: "cdp-browser",
          state: "ready",
          bridgePolicy: { grants: [] },
          accountRefs: [],
        },
        {
          schemaVersion: 1,
          environmentId: "env_b",
          name: "b",
          tier: "browser",
          driverId: "cdp-browser",
          state: "created",
          bridgePolicy: { grants: [] },
          accountRefs: [],
        },
        {
          schemaVersion: 1,
          environmentId: "env_c",
          name: "c",
          tier: "browser",
          driverId: "cdp-browser",
          bridgePolicy: {},
          accountRefs: [],
        },
        "junk",
      ]),
    );
    storage.setItem(
      AUDIT_STORAGE_KEY,
      JSON.stringify([{ eventId: "e1", environmentId: "env_a", type: "created" }, { eventId: 5 }]),
    );
    storage.setItem(ACTIVE_TARGET_STORAGE_KEY, JSON.stringify({ kind: "environment", environmentId: "env_b" }));
    const { service } = setup(storage);
    expect(service.list().map((r) => [r.environmentId, r.state])).toEqual([
      ["env_a", "stopped"],
      ["env_b", "created"],
    ]);
    expect(service.listAudit().map((e) => e.eventId)).toEqual(["e1"]);
    expect(service.getActiveTarget()).toEqual({ kind: "environment", environmentId: "env_b" });
  });

  it("keeps the records it cannot read through every write, and forgets them at a clear of all", async () => {
    const storage = new MemoryStorage();
    const newer = { schemaVersion: 2, environmentId: "env_a", name: "from a newer version" };
    const numbered = { schemaVersion: 1, environmentId: 7, name: "hand-made" };
    storage.setItem(ENVIRONMENTS_STORAGE_KEY, JSON.stringify([newer, numbered]));
    const { service } = setup(storage);
    const stored = () => JSON.parse(storage.getItem(ENVIRONMENTS_STORAGE_KEY)!) as unknown[];
    const { environmentId: id } = await service.create({ name: "a" });
    service.rename(id, "b");
    expect(service.list().map((record) => record.name)).toEqual(["b"]);
    expect(stored().slice(0, 2)).toEqual([newer, numbered]);
    await service.delete(id);
    expect(stored()).toEqual([newer, numbered]);
    service.clearAll();
    await service.create({ name: "c" });
    expect(stored().map((record) => (record as { name: string }).name)).toEqual(["c"]);
  });

  it("works on with storage that throws on every call", async () => {
    const throwing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("quota");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    } as unknown as Storage;
    const { service } = setup(throwing);
    const { environmentId: id } = await service.create({ name: "a" });
    await service.start(id);
    expect(service.get(id)?.state).toBe("ready");
    service.clearAll();
    expect(service.list()).toEqual([]);
  });

  it("reads unparsable storage as empty and survives a throwing listener", async () => {
    const storage = new MemoryStorage();
    storage.setItem(ENVIRONMENTS_STORAGE_KEY, "{not json");
    const { service } = setup(storage);
    expect(service.list()).toEqual([]);
    service.subscribe(() => {
      throw new Error("listener broke");
    });
    const after = vi.fn();
    service.subscribe(after);
    await service.create({ name: "a" });
    expect(after).toHaveBeenCalled();
  });
});

describe("driver registry", () => {
  it("registers once in the fixed order; a tier never picks the native-window driver", async () => {
    const registry = new EnvironmentDriverRegistry();
    const compute = fakeDriver("web-compute", "compute").driver;
    const native = fakeDriver("windows-native", "browser").driver;
    const browser = fakeDriver("cdp-browser", "browser").driver;
    compute.probeHost.mockRejectedValueOnce(new Error("no workers"));
    registerEnvironmentDrivers(registry, [compute, native, browser]);
    registerEnvironmentDrivers(registry, [fakeDriver("extra").driver]);
    expect(registry.list().map((d) => d.id)).toEqual(["cdp-browser", "windows-native", "web-compute"]);
    expect(registry.forTier("browser")?.id).toBe("cdp-browser");
    expect(registry.forTier("desktop")).toBeUndefined();
    expect(await registry.listCapabilities()).toHaveLength(2);
  });
});
