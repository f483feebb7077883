import { describe, expect, it, vi } from "vitest";
import type { MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import { prepareWorkspaces } from "./workspacePreparation";
import { MISSING_ENVIRONMENT_TARGET, resolveExecutionTarget, surfaceIdFor } from "../../workspaces/bridgeAccess";
import type { RuntimeSession, WorkspaceSurface } from "../../workspaces/environmentDrivers";
import { workspacePage } from "../../testing/workspaceFixtures";

const page = workspacePage;

const session = (environmentId: string, surfaces: WorkspaceSurface[]): RuntimeSession => ({
  environmentId,
  driverId: "cdp-browser",
  startedAt: 0,
  surfaces,
});

function environments(pages: Record<string, WorkspaceSurface[]>, refreshed: Record<string, WorkspaceSurface[]> = {}) {
  return {
    get: vi.fn((id: string) => (id in pages ? ({ environmentId: id, name: `Work ${id}` } as never) : null)),
    ensureStarted: vi.fn(async (id: string) => session(id, pages[id])),
    refreshSurfaces: vi.fn(async (id: string) => refreshed[id] ?? []),
  };
}

const step = (id: string, action: string, params: Record<string, unknown> = {}, extra: Partial<MissionStep> = {}) => ({
  id,
  action,
  params,
  ...extra,
});

function plan(steps: MissionStep[], extra: Partial<MultiWindowMissionPlan> = {}): MultiWindowMissionPlan {
  return {
    id: "plan_1",
    goal: "g",
    chatId: "c",
    defaultExecutionTarget: { kind: "environment", environmentId: "env_a" },
    phases: [{ id: "p1", label: "P", targetApplication: { type: "url", value: "" }, steps, failurePolicy: "abort" }],
    ...extra,
  };
}

async function prepare(target: MultiWindowMissionPlan, service: ReturnType<typeof environments>) {
  const logs: string[] = [];
  const result = await prepareWorkspaces(
    target,
    { environments: service, resolveTarget: resolveExecutionTarget },
    (line) => logs.push(line),
  );
  return { result, logs };
}

describe("workspace preparation", () => {
  it("starts each named workspace once and binds its steps to a live page of that workspace", async () => {
    const a = [page("env_a", "one", "native_11"), page("env_a", "two")];
    const b = [page("env_b", "main")];
    const steps = [
      step("keep-page", "click", { windowId: a[1].surfaceId }),
      step("keep-native", "type", { windowId: "native_11" }),
      step("foreign", "click", { windowId: b[0].surfaceId }),
      step("fresh", "navigate", { url: "https://example.com/" }),
      step("stale-host-id", "click", { windowId: "native_999" }),
      step("pause", "wait", { ms: 10, windowId: "x" }),
      step("deliver", "save_artifact", { content: "c" }),
      step("file", "workspace_write", { path: "a.txt", content: "c" }),
      step("ask", "host_bridge", { capability: "host_window_read", windowId: "native_1" }),
      step("other", "click", {}, { executionTarget: { kind: "environment", environmentId: "env_b" } }),
      step("host", "click", { windowId: "native_5" }, { executionTarget: { kind: "host" } }),
    ];
    const service = environments({ env_a: a, env_b: b });
    const { result, logs } = await prepare(plan(steps), service);

    expect(result).toEqual({ ok: true, environments: ["env_a", "env_b"], rebound: 4 });
    expect(service.ensureStarted.mock.calls.map((call) => call[0])).toEqual(["env_a", "env_b"]);
    const windowIds = Object.fromEntries(steps.map((s) => [s.id, s.params.windowId]));
    expect(windowIds).toEqual({
      "keep-page": a[1].surfaceId,
      "keep-native": "native_11",
      foreign: a[0].surfaceId,
      fresh: a[0].surfaceId,
      "stale-host-id": a[0].surfaceId,
      pause: "x",
      deliver: undefined,
      file: undefined,
      ask: "native_1",
      other: b[0].surfaceId,
      host: "native_5",
    });
    expect(logs).toEqual([
      'Preparing Private Workspace "Work env_a"…',
      'Workspace "Work env_a" ready — 2 page(s), primary: Page one.',
      'Preparing Private Workspace "Work env_b"…',
      'Workspace "Work env_b" ready — 1 page(s), primary: Page main.',
      `Rebound step foreign from ${b[0].surfaceId} → ${a[0].surfaceId} (inside the same workspace).`,
      `Rebound step stale-host-id from native_999 → ${a[0].surfaceId} (inside the same workspace).`,
    ]);
  });

  it("refreshes the pages when the start returned none, and fails a step without any page", async () => {
    const refreshedService = environments({ env_a: [] }, { env_a: [page("env_a", "late")] });
    const target = plan([step("s1", "click")]);
    const refreshed = await prepare(target, refreshedService);
    expect(refreshed.result.ok).toBe(true);
    expect(target.phases[0].steps[0].params.windowId).toBe(surfaceIdFor("env_a", "late"));

    const empty = await prepare(plan([step("s1", "click")]), environments({ env_a: [] }));
    expect(empty.logs).toContain('Workspace "Work env_a" ready — 0 page(s), primary: n/a.');
    expect(empty.result).toMatchObject({
      ok: false,
      error: "environment_surface_missing: workspace env_a has no page to act on.",
    });
  });

  it("names a workspace that no longer exists", async () => {
    const { result } = await prepare(plan([step("s1", "click")]), environments({}));
    expect(result).toEqual({
      ok: false,
      environments: ["env_a"],
      rebound: 0,
      error:
        "environment_not_found: the plan targets a Private Workspace (env_a) that no longer exists. Pick a workspace in the left panel or switch to My Desktop and recompile.",
    });
  });

  it.each([
    ["Chromium exited", "environment_start_failed: Chromium exited"],
    ["environment_not_ready: port taken", "environment_not_ready: port taken"],
    ["driver_action_unsupported: no driver", "environment_start_failed: driver_action_unsupported: no driver"],
  ])("ends with a start error %j as %j", async (thrown, error) => {
    const service = environments({ env_a: [] });
    service.ensureStarted.mockRejectedValueOnce(new Error(thrown));
    expect((await prepare(plan([step("s1", "click")]), service)).result).toMatchObject({ ok: false, error });
  });

  it("ends with the resolution error of a step whose workspace has no id", async () => {
    const target = plan([step("s1", "click", {}, { executionTarget: { kind: "environment", environmentId: "" } })]);
    expect((await prepare(target, environments({ env_a: [page("env_a", "one")] }))).result).toMatchObject({
      ok: false,
      error: MISSING_ENVIRONMENT_TARGET,
    });
  });
});
