import { USER } from "../../desktop/dispatchGate";
import { describe, expect, it, vi } from "vitest";
import type { MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { DispatchResult } from "../../plan/run";
import type { RouterContext } from "./engineDeps";
import { createExecutionRouter, type ExecutionRouterDeps } from "./executionRouter";
import { MISSING_ENVIRONMENT_TARGET, resolveExecutionTarget, surfaceIdFor } from "../../workspaces/bridgeAccess";
import {
  type EnvironmentDriver,
  EnvironmentDriverRegistry,
  type RecoveryResult,
  type WorkspaceSurface,
} from "../../workspaces/environmentDrivers";
import type { EnvironmentRecord, EnvironmentState } from "../../workspaces/environmentRecord";
import { workspacePage, workspaceRecord } from "../../testing/workspaceFixtures";

const page = workspacePage;

/** The environment service as the router sees it: records, pages, readiness, repairs, busy marks, audit. */
class FakeEnvironments {
  records = new Map<string, EnvironmentRecord>();
  pages = new Map<string, WorkspaceSurface[]>();
  ready = new Set<string>();
  busy: [string, boolean][] = [];
  audit: { id: string; type: string; payload: Record<string, unknown>; ids: unknown }[] = [];
  recoveries: { id: string; reason: string }[] = [];
  /** What a repair does: by default the workspace comes back ready with one page. */
  onRecover: (id: string) => RecoveryResult | Error = (id) => {
    this.ready.add(id);
    this.pages.set(id, [page(id, "fresh")]);
    return {
      session: { environmentId: id, driverId: "cdp-browser", startedAt: 0, surfaces: [] },
      repairs: [],
      kind: "rebound",
    };
  };

  add(id: string, pages: WorkspaceSurface[], state: EnvironmentState = "ready", lastError?: string): void {
    this.records.set(id, workspaceRecord(id, state, lastError));
    this.pages.set(id, pages);
    if (state === "ready") this.ready.add(id);
  }
  get = (id: string) => this.records.get(id) ?? null;
  isReady = (id: string) => this.ready.has(id);
  getSurfaces = (id: string) => this.pages.get(id) ?? [];
  findSurface = (id: string, key: string) =>
    this.getSurfaces(id).find((surface) => surface.surfaceId === key || surface.nativeWindowId === key);
  setBusy = (id: string, busy: boolean) => void this.busy.push([id, busy]);
  appendAudit = (id: string, type: string, payload: Record<string, unknown> = {}, ids: unknown = {}) =>
    void this.audit.push({ id, type, payload, ids });
  recover = async (id: string, reason: string) => {
    this.recoveries.push({ id, reason });
    const answer = this.onRecover(id);
    if (answer instanceof Error) throw answer;
    return answer;
  };
}

function driver(id: string, actions: string[], execute?: EnvironmentDriver["execute"]): EnvironmentDriver {
  return {
    id,
    tier: id === "windows-native" ? "desktop" : "browser",
    supportedActions: new Set(actions),
    probeHost: vi.fn(),
    create: vi.fn(),
    start: vi.fn(),
    stop: vi.fn(),
    inspect: vi.fn(),
    reset: vi.fn(),
    delete: vi.fn(),
    execute: execute ?? vi.fn(async () => ({ success: true, message: `${id} ran` })),
  } as EnvironmentDriver;
}

function setup(options: { native?: boolean; browserActions?: string[]; execute?: EnvironmentDriver["execute"] } = {}) {
  const environments = new FakeEnvironments();
  const drivers = new EnvironmentDriverRegistry();
  const browser = driver("cdp-browser", options.browserActions ?? ["click", "type", "navigate"], options.execute);
  drivers.register(browser);
  const native = driver("windows-native", ["click", "keys", "type"]);
  if (options.native !== false) drivers.register(native);
  const deps: ExecutionRouterDeps = { environments, drivers, resolveTarget: resolveExecutionTarget, now: () => 42 };
  const router = createExecutionRouter(deps);
  const logs: string[] = [];
  const hostDispatch = vi.fn(async (): Promise<DispatchResult> => ({
    success: true,
    timestamp: 7,
    message: "host ran",
  }));
  const plan: MultiWindowMissionPlan = {
    id: "plan_1",
    goal: "g",
    chatId: "c",
    defaultExecutionTarget: { kind: "environment", environmentId: "env_a" },
    phases: [],
  };
  const context = (missionId = "run_1", overrides: Partial<RouterContext> = {}): RouterContext => ({
    plan,
    phase: { id: "p1", label: "P", targetApplication: { type: "url", value: "x" }, steps: [], failurePolicy: "retry" },
    missionId,
    hostDispatch,
    actor: USER,
    log: (line) => logs.push(line),
    ...overrides,
  });
  return { environments, drivers, browser, native, router, logs, hostDispatch, plan, context };
}

const step = (
  action: string,
  params: Record<string, unknown> = {},
  overrides: Partial<MissionStep> = {},
): MissionStep => ({
  id: "s1",
  action,
  params,
  ...overrides,
});

describe("routing", () => {
  it("sends a host step to the host dispatcher and records the native driver", async () => {
    const { router, hostDispatch, context } = setup();
    const result = await router.executeStep(
      step("shell", { command: "echo done" }, { executionTarget: { kind: "host" } }),
      context(),
    );
    expect(hostDispatch).toHaveBeenCalledWith("shell", { command: "echo done" });
    expect(result).toEqual({
      success: true,
      timestamp: 7,
      message: "host ran",
      execution: { scope: "host", driverId: "windows-native" },
    });
  });

  it("turns a throwing host dispatcher into a failure the engine can classify", async () => {
    const { router, context } = setup();
    const result = await router.executeStep(
      step("click", {}, { executionTarget: { kind: "host" } }),
      context("run_1", { hostDispatch: async () => Promise.reject(new Error("No active session for windowId")) }),
    );
    expect(result).toMatchObject({ success: false, message: "No active session for windowId" });
    expect(result.failureReason).toBeUndefined();
  });

  it("runs a workspace step on its page through the workspace driver, busy only meanwhile", async () => {
    const { router, environments, browser, context } = setup();
    const pages = [page("env_a", "one"), page("env_a", "two")];
    environments.add("env_a", pages);
    const result = await router.executeStep(step("click", { windowId: pages[1].surfaceId, target: "Send" }), context());
    expect(browser.execute).toHaveBeenCalledWith(
      pages[1],
      "click",
      { windowId: pages[1].surfaceId, target: "Send" },
      USER,
    );
    expect(result).toEqual({
      success: true,
      timestamp: 42,
      message: "cdp-browser ran",
      execution: {
        scope: "environment",
        environmentId: "env_a",
        surfaceId: pages[1].surfaceId,
        driverId: "cdp-browser",
        foregroundTakeover: false,
      },
    });
    expect(environments.busy).toEqual([
      ["env_a", true],
      ["env_a", false],
    ]);
  });

  it("resolves aliases before choosing the driver", async () => {
    const { router, environments, browser, context } = setup();
    environments.add("env_a", [page("env_a", "one")]);
    await router.executeStep(step("Tap"), context());
    expect(browser.execute).toHaveBeenCalledWith(expect.anything(), "click", {}, USER);
  });

  it("fails a workspace target without an id as policy, in the environment scope", async () => {
    const { router, context, plan } = setup();
    const result = await router.executeStep(
      step("click"),
      context("run_1", { plan: { ...plan, defaultExecutionTarget: { kind: "environment", environmentId: " " } } }),
    );
    expect(result).toMatchObject({
      success: false,
      failureReason: "policy",
      message: MISSING_ENVIRONMENT_TARGET,
      execution: { scope: "environment" },
    });
  });

  it.each([
    ["shell", {}],
    ["exec", {}],
    ["CODE", {}],
    ["run", { type: "shell" }],
  ])("refuses %s in a workspace and never reaches a driver or the host", async (action, params) => {
    const { router, environments, browser, native, hostDispatch, logs, context } = setup({
      browserActions: ["shell", "exec", "code", "run"],
    });
    environments.add("env_a", [page("env_a", "one", "native_9")]);
    const result = await router.executeStep(step(action, { command: "del *", ...params }), context());
    expect(result).toMatchObject({
      success: false,
      failureReason: "policy",
      message:
        "environment_shell_denied: shell/exec/code run on the host and are not permitted for a Private Workspace step. Use a host-targeted step with an approved bridge.",
      execution: { scope: "environment", environmentId: "env_a" },
    });
    expect(logs).toEqual([`Refused ${action.toLowerCase()} in Private Workspace scope (environment_shell_denied).`]);
    expect(browser.execute).not.toHaveBeenCalled();
    expect(native.execute).not.toHaveBeenCalled();
    expect(hostDispatch).not.toHaveBeenCalled();
  });

  it("names a missing workspace and a missing driver", async () => {
    const { router, environments, context } = setup();
    expect(await router.executeStep(step("click"), context())).toMatchObject({
      failureReason: "resolution",
      message: "environment_not_found: env_a",
    });
    environments.add("env_a", [page("env_a", "one")]);
    environments.records.get("env_a")!.driverId = "gone-driver";
    expect(await router.executeStep(step("click"), context())).toMatchObject({
      failureReason: "resolution",
      message: "environment_driver_unavailable: gone-driver",
    });
  });
});

describe("workspaces that are not ready", () => {
  it.each([
    ["created", undefined, 'environment_not_ready: "Work env_a" is created. Start the workspace and retry.'],
    ["starting", undefined, 'environment_not_ready: "Work env_a" is starting. Start the workspace and retry.'],
    [
      "stopping",
      "port busy",
      'environment_not_ready: "Work env_a" is stopping (port busy). Start the workspace and retry.',
    ],
  ] as const)("in state %s fail without a repair", async (state, lastError, message) => {
    const { router, environments, context } = setup();
    environments.add("env_a", [page("env_a", "one")], state, lastError);
    expect(await router.executeStep(step("click"), context())).toMatchObject({ failureReason: "resolution", message });
    expect(environments.recoveries).toEqual([]);
  });

  it("repairs a stopped or failed workspace first and records the note", async () => {
    const { router, environments, browser, logs, context } = setup();
    environments.add("env_a", [], "error", "browser crashed");
    environments.onRecover = (id) => {
      environments.records.get(id)!.state = "ready";
      environments.ready.add(id);
      environments.pages.set(id, [page(id, "new")]);
      return {
        session: { environmentId: id, driverId: "cdp-browser", startedAt: 0, surfaces: [] },
        repairs: ["relaunched the browser", "opened a page"],
        kind: "relaunched",
      };
    };
    const result = await router.executeStep(step("click"), context("run_7"));
    expect(environments.recoveries).toEqual([
      { id: "env_a", reason: "workspace is error (browser crashed) (mission run_7, step s1)" },
    ]);
    expect(result.success).toBe(true);
    expect(result.execution?.runtimeRepair).toBe("relaunched: relaunched the browser; opened a page");
    expect(browser.execute).toHaveBeenCalledTimes(1);
    expect(logs).toEqual([
      'Private Workspace "Work env_a": workspace is error (browser crashed) — repairing the runtime (1/3)…',
      'Private Workspace "Work env_a" repaired (relaunched: relaunched the browser; opened a page); rebinding step s1 to a live page.',
    ]);
  });

  it("fails with the repair's message when the repair fails", async () => {
    const { router, environments, logs, context } = setup();
    environments.add("env_a", [], "stopped");
    environments.onRecover = () => new Error("Chromium is not installed");
    expect(await router.executeStep(step("click"), context())).toMatchObject({
      failureReason: "resolution",
      message: "environment_not_ready: Chromium is not installed",
    });
    expect(logs.at(-1)).toBe('Private Workspace "Work env_a" could not be repaired: Chromium is not installed');
  });
});

describe("page choice", () => {
  it("never acts on a page of another workspace: none, one repair, then surface missing", async () => {
    const { router, environments, browser, logs, context } = setup();
    environments.add("env_a", [page("env_a", "mine")]);
    environments.add("env_b", [page("env_b", "theirs")]);
    const result = await router.executeStep(step("click", { windowId: surfaceIdFor("env_b", "theirs") }), context());
    expect(environments.recoveries.map((entry) => entry.reason)).toEqual([
      "no page to act on (mission run_1, step s1)",
    ]);
    expect(result).toMatchObject({
      success: false,
      failureReason: "resolution",
      message:
        'environment_surface_missing: "Work env_a" has no page to act on (browser closed?). It will not fall back to a host window.',
    });
    expect(browser.execute).not.toHaveBeenCalled();
    expect(logs[0]).toBe('Private Workspace "Work env_a": no page to act on — repairing the runtime (1/3)…');
  });

  it("takes the page named by its native window, else the first page", async () => {
    const { router, environments, browser, context } = setup();
    const pages = [page("env_a", "one"), page("env_a", "two", "native_77")];
    environments.add("env_a", pages);
    await router.executeStep(step("click", { windowId: "native_77" }), context());
    await router.executeStep(step("click", { windowId: "native_1" }), context());
    expect(vi.mocked(browser.execute).mock.calls.map((call) => call[0])).toEqual([pages[1], pages[0]]);
  });

  it("repairs a workspace without pages and runs on the page the repair opened", async () => {
    const { router, environments, browser, context } = setup();
    environments.add("env_a", []);
    const result = await router.executeStep(step("click"), context());
    expect(result.success).toBe(true);
    expect(result.execution).toMatchObject({
      surfaceId: surfaceIdFor("env_a", "fresh"),
      runtimeRepair: "rebound: runtime restored",
    });
    expect(browser.execute).toHaveBeenCalledTimes(1);
  });
});

describe("driver choice", () => {
  it("takes over the foreground on the native driver for browser chrome, logged and audited", async () => {
    const { router, environments, browser, native, logs, context } = setup();
    environments.add("env_a", [page("env_a", "one", "native_55")]);
    const result = await router.executeStep(step("keys", { keys: ["Ctrl", "L"] }, { id: "s9" }), context("run_3"));
    const second = await router.executeStep(step("click", { surface: "OS_Dialog" }, { id: "s9" }), context("run_3"));
    expect(browser.execute).not.toHaveBeenCalled();
    expect(native.execute).toHaveBeenCalledTimes(2);
    expect(result.execution).toMatchObject({ driverId: "windows-native", foregroundTakeover: true });
    expect(second.execution).toMatchObject({ driverId: "windows-native", foregroundTakeover: true });
    expect(logs[0]).toBe(
      "FOREGROUND TAKEOVER: step s9 (keys) needs browser chrome / an OS dialog — running on the native driver; it will use your screen and mouse briefly.",
    );
    expect(environments.audit[0]).toEqual({
      id: "env_a",
      type: "foreground_takeover",
      payload: { action: "keys", stepId: "s9", nativeWindowId: "native_55" },
      ids: { missionId: "run_3", stepId: "s9" },
    });
  });

  it.each([
    [{}, "scroll", "driver_action_unsupported: no execution driver for 'scroll' on this workspace."],
    [
      { requiresForeground: true },
      "click",
      "driver_action_unsupported: no execution driver for 'click' on this workspace (foreground step, but no native window is associated).",
    ],
    [
      { foreground: true },
      "keys",
      "driver_action_unsupported: no execution driver for 'keys' on this workspace (foreground step, but no native window is associated).",
    ],
  ])("refuses %j %s when no driver can run it", async (params, action, message) => {
    const { router, environments, context } = setup();
    environments.add("env_a", [page("env_a", "one")]);
    expect(await router.executeStep(step(action, params), context())).toMatchObject({
      failureReason: "policy",
      message,
    });
  });

  it("refuses a takeover when the native driver is not registered", async () => {
    const { router, environments, context } = setup({ native: false });
    environments.add("env_a", [page("env_a", "one", "native_55")]);
    expect(await router.executeStep(step("click", { surface: "chrome" }), context())).toMatchObject({
      failureReason: "policy",
      message:
        "driver_action_unsupported: no execution driver for 'click' on this workspace (foreground step, but no native window is associated).",
    });
  });

  it("refuses a driver that cannot execute", async () => {
    const { router, environments, browser, context } = setup();
    environments.add("env_a", [page("env_a", "one")]);
    (browser as { execute?: unknown }).execute = undefined;
    expect(await router.executeStep(step("click"), context())).toMatchObject({
      failureReason: "policy",
      message: "driver_action_unsupported: cdp-browser cannot execute steps.",
    });
  });

  it("turns a driver exception into an execution failure and still clears the busy mark", async () => {
    const { router, environments, context } = setup({
      execute: async () => {
        throw new Error("target closed");
      },
    });
    environments.add("env_a", [page("env_a", "one")]);
    expect(await router.executeStep(step("type", { text: "x" }), context())).toMatchObject({
      success: false,
      failureReason: "execution",
      message: "cdp-browser type: target closed",
    });
    expect(environments.busy).toEqual([
      ["env_a", true],
      ["env_a", false],
    ]);
  });
});

describe("runtime repairs", () => {
  const lostPage = async () => ({ success: false, message: "environment_surface_missing: target closed" });

  it("repairs a page lost during the step once and runs the step again", async () => {
    const execute = vi.fn(async (surface: WorkspaceSurface) =>
      surface.surfaceId === surfaceIdFor("env_a", "old")
        ? { success: false, message: "environment_surface_missing: gone" }
        : { success: true, message: "clicked" },
    );
    const { router, environments, context } = setup({ execute });
    environments.add("env_a", [page("env_a", "old")]);
    const result = await router.executeStep(step("click"), context());
    expect(environments.recoveries.map((entry) => entry.reason)).toEqual([
      "environment_surface_missing: gone (mission run_1, step s1)",
    ]);
    expect(execute.mock.calls.map(([surface]) => surface.surfaceId)).toEqual([
      surfaceIdFor("env_a", "old"),
      surfaceIdFor("env_a", "fresh"),
    ]);
    expect(result).toMatchObject({
      success: true,
      message: "clicked",
      execution: { surfaceId: surfaceIdFor("env_a", "fresh") },
    });
  });

  it("reports a page still missing after the repair", async () => {
    const { router, environments, context } = setup({ execute: lostPage });
    environments.add("env_a", [page("env_a", "old")]);
    environments.onRecover = (id) => {
      environments.pages.set(id, []);
      return {
        session: { environmentId: id, driverId: "cdp-browser", startedAt: 0, surfaces: [] },
        repairs: [],
        kind: "rebound",
      };
    };
    expect(await router.executeStep(step("click"), context())).toMatchObject({
      failureReason: "resolution",
      message: 'environment_surface_missing: "Work env_a" still has no page to act on after a repair.',
    });
  });

  it("allows 3 repairs per mission: the fourth lost page is refused until the budget is reset", async () => {
    const { router, environments, logs, context } = setup({ execute: lostPage });
    environments.add("env_a", [page("env_a", "old")]);
    for (let i = 0; i < 3; i++) await router.executeStep(step("click"), context("run_9"));
    const fourth = await router.executeStep(step("click"), context("run_9"));
    const refusal =
      'environment_not_ready: "Work env_a" lost its browser/page again (environment_surface_missing: target closed) and this mission already used its 3 runtime repairs. Check the workspace browser, then retry.';
    expect(fourth).toMatchObject({ success: false, failureReason: "resolution", message: refusal });
    expect(environments.recoveries).toHaveLength(3);
    expect(logs).toContain(refusal);
    expect(logs).toContain(
      'Private Workspace "Work env_a": environment_surface_missing: target closed — repairing the runtime (3/3)…',
    );

    // Another mission has its own budget; a reset gives this one its budget back.
    await router.executeStep(step("click"), context("run_10"));
    router.resetRepairBudget("run_9");
    await router.executeStep(step("click"), context("run_9"));
    expect(environments.recoveries).toHaveLength(5);
    router.resetRepairBudget();
    await router.executeStep(step("click"), context("run_10"));
    expect(environments.recoveries).toHaveLength(6);
  });

  it("remembers 64 missions: the oldest is forgotten when a 65th needs a repair", async () => {
    const { router, environments, context } = setup({ execute: lostPage });
    environments.add("env_a", [page("env_a", "old")]);
    const exhaust = async (missionId: string) => {
      for (let i = 0; i < 3; i++) await router.executeStep(step("click"), context(missionId));
    };
    for (let m = 0; m < 64; m++) await exhaust(`run_${m}`);
    const count = () => environments.recoveries.length;
    const before = count();
    await router.executeStep(step("click"), context("run_0"));
    await router.executeStep(step("click"), context("run_1"));
    expect(count()).toBe(before); // both still remembered as spent

    await router.executeStep(step("click"), context("run_64")); // the 65th mission drops run_0
    await router.executeStep(step("click"), context("run_0")); // forgotten: repairs again (and drops run_1)
    await router.executeStep(step("click"), context("run_2")); // still remembered: refused
    expect(count()).toBe(before + 2);
  });

  it("refuses to repair a workspace on its way somewhere", async () => {
    const { router, environments, context } = setup();
    environments.add("env_a", [], "starting");
    expect(await router.repairRuntime(environments.get("env_a")!, "why", context(), { id: "s1" })).toEqual({
      ok: false,
      message: 'environment_not_ready: "Work env_a" is starting. Start the workspace and retry.',
    });
  });

  it("keeps an environment_ error as it is", async () => {
    const { router, environments, context } = setup();
    environments.add("env_a", []);
    environments.onRecover = () => new Error("environment_start_failed: no port");
    expect(await router.repairRuntime(environments.get("env_a")!, "why", context(), { id: "s1" })).toEqual({
      ok: false,
      message: "environment_start_failed: no port",
    });
  });
});
