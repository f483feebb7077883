import { describe, expect, it, vi } from "vitest";
import type { MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import { prepareWindowIds, runWindowIds, runWindowKey, type WindowIdPreparationDeps } from "./windowIdPreparation";
import type { DesktopSession } from "../../desktop/desktopSessions";
import type { TrackedWindow } from "../../desktop/windowRegistry";
import type { WorldLocation, WorldTimelineEntry } from "../../worldModel/worldState";

interface Session {
  id: string;
  target_window_id: string;
}

const trackedWindow = (id: string): TrackedWindow => ({
  id,
  window_id: id,
  title: `T ${id}`,
  process_name: "app.exe",
  bounds: { x: 0, y: 0, width: 1, height: 1 },
  is_visible: true,
  is_minimized: false,
  z_index: 0,
});

const hostSession = ({ id, target_window_id }: Session): DesktopSession => ({
  id,
  target_window_id,
  target_title: target_window_id,
  target_process: "app.exe",
  started_at: 0,
  last_action_at: null,
  action_count: 0,
  state: "active",
});

/** A desktop with the given open native windows and host sessions; the most recent native session is the last. */
function fakeDesktop(open: string[], sessions: Session[]) {
  const natives = sessions.filter((session) => session.target_window_id.startsWith("native_"));
  return {
    refreshNativeWindows: vi.fn(async () => ({ ok: true, count: open.length })),
    getNativeWindowsSnapshot: () => open.map(trackedWindow),
    getHostSessionsSync: () => sessions.map(hostSession),
    getBestNativeSessionWindowId: () => natives.at(-1)?.target_window_id ?? null,
    getPrimaryTrackedWindowId: () => (natives.at(-1) ?? sessions.at(-1))?.target_window_id ?? null,
    hasTrackedNativeSession: () => natives.length > 0,
  };
}

const location = (id: string, fingerprint: string, lastNativeWindowId: string): WorldLocation => ({
  id,
  fingerprint,
  displayName: id,
  lastNativeWindowId,
  lastSeenAt: 0,
  tags: [],
  scope: "host",
});

/** A world model of known places, each fingerprint resolving to a window with a confidence. */
function fakeWorld(
  locations: WorldLocation[],
  resolves: Record<string, { nativeWindowId: string; confidence: string }>,
) {
  const timeline: WorldTimelineEntry[] = [];
  const synced: unknown[] = [];
  return {
    timeline,
    synced,
    ensureLoaded: vi.fn(async () => ({}) as never),
    getState: () => ({ locations }) as never,
    findLocationByLastNativeWindowId: (id: string) => locations.find((l) => l.lastNativeWindowId === id),
    resolveNativeId: (fingerprint: string) => resolves[fingerprint] ?? { nativeWindowId: "", confidence: "low" },
    syncFromNativeWindows: (windows: unknown) => void synced.push(windows),
    appendTimeline: (entry: WorldTimelineEntry) => void timeline.push(entry),
  };
}

const step = (id: string, action: string, windowId?: string, extra: Partial<MissionStep> = {}): MissionStep => ({
  id,
  action,
  params: windowId === undefined ? {} : { windowId },
  ...extra,
});

const plan = (steps: MissionStep[]): MultiWindowMissionPlan => ({
  id: "plan_1",
  goal: "g",
  chatId: "c",
  phases: [
    { id: "p1", label: "P", targetApplication: { type: "window_title", value: "" }, steps, failurePolicy: "abort" },
  ],
});

async function prepare(
  target: MultiWindowMissionPlan,
  desktop: ReturnType<typeof fakeDesktop>,
  world: ReturnType<typeof fakeWorld>,
) {
  const logs: string[] = [];
  const deps: WindowIdPreparationDeps = { desktop, world, now: () => 500 };
  await prepareWindowIds(target, deps, (line) => logs.push(line));
  return logs;
}

const ids = (target: MultiWindowMissionPlan) => target.phases[0].steps.map((s) => s.params.windowId);

describe("window-id preparation", () => {
  it("follows the world model from a closed window to the place's tracked window", async () => {
    const desktop = fakeDesktop(
      ["native_200", "native_300"],
      [
        { id: "da_1", target_window_id: "native_200" },
        { id: "da_2", target_window_id: "native_300" },
      ],
    );
    const world = fakeWorld(
      [
        location("loc_mail", "app.exe|inbox", "native_100"),
        location("loc_low", "app.exe|x", "native_101"),
        location("loc_editor", "app.exe|doc", "native_9"),
      ],
      {
        "app.exe|inbox": { nativeWindowId: "native_200", confidence: "high" },
        "app.exe|x": { nativeWindowId: "native_300", confidence: "low" },
        "app.exe|doc": { nativeWindowId: "native_300", confidence: "medium" },
      },
    );
    const target = plan([
      step("by-last-id", "click", "native_100"),
      step("low", "type", "native_101"),
      step("by-fingerprint", "click", "native_555"),
      step("kept", "click", "native_300"),
    ]);
    const logs = await prepare(target, desktop, world);
    expect(ids(target)).toEqual(["native_200", "native_300", "native_200", "native_300"]);
    expect(world.timeline).toEqual([
      { ts: 500, type: "remap", locationId: "loc_mail", outcome: "substituted", note: "native_100 → native_200" },
      { ts: 500, type: "remap", locationId: "loc_low", outcome: "low_confidence", note: "stale windowId native_101" },
      // No place was last seen in native_555: the first place that resolves to a tracked session takes it.
      { ts: 500, type: "remap", locationId: "loc_mail", outcome: "substituted", note: "native_555 → native_200" },
    ]);
    // The low-confidence step is left to the stale-id pass, which takes the most recent native session.
    expect(ids(target)[1]).toBe("native_300");
    expect(logs).toEqual(["Remapped 1 step(s) with stale windowId → native_300."]);
    expect(world.synced).toHaveLength(1);
  });

  it("writes no_match for a closed window nobody remembers and clears ids with no session to take", async () => {
    const world = fakeWorld([], {});
    const target = plan([step("s1", "click", "native_5"), step("s2", "navigate", "window:Notepad")]);
    const logs = await prepare(target, fakeDesktop([], []), world);
    expect(world.timeline).toEqual([
      { ts: 500, type: "remap", locationId: "", outcome: "no_match", note: "stale windowId native_5" },
    ]);
    expect(ids(target)).toEqual([undefined, undefined]);
    expect(logs).toEqual([
      "Remapped 2 step(s) with stale windowId → (cleared; use active session fallback).",
      "Warning: no native OS window tracked. Desktop Control → OS → select your browser or app → Track. Screen capture (win_*) alone cannot drive click, type, keys, or scroll.",
    ]);
  });

  it("leaves an open window alone when no place was seen in it", async () => {
    const world = fakeWorld([], {});
    const desktop = fakeDesktop(["native_7"], [{ id: "da_1", target_window_id: "native_7" }]);
    const target = plan([step("s1", "click", "native_7")]);
    await prepare(target, desktop, world);
    expect(world.timeline).toEqual([]);
    expect(ids(target)).toEqual(["native_7"]);
  });

  it("unifies ids to the only tracked session, so a step naming the session uses its window", async () => {
    const desktop = fakeDesktop(["native_7"], [{ id: "da_1", target_window_id: "native_7" }]);
    const target = plan([step("s1", "click", "da_1"), step("s2", "keys", "native_7"), step("s3", "wait")]);
    const logs = await prepare(target, desktop, fakeWorld([], {}));
    expect(ids(target)).toEqual(["native_7", "native_7", undefined]);
    expect(logs).toEqual([
      'Unified 1 step windowId(s) to the only tracked session — mission IDs now match Desktop Control (display titles like "window:…" are not the internal id).',
    ]);
  });

  it("moves input steps off screen-capture rows onto the native session", async () => {
    const desktop = fakeDesktop(
      ["native_7"],
      [
        { id: "da_1", target_window_id: "win_3" },
        { id: "da_2", target_window_id: "native_7" },
      ],
    );
    const target = plan([step("s1", "click", "win_3"), step("s2", "scroll", "win_3"), step("s3", "navigate", "win_3")]);
    const logs = await prepare(target, desktop, fakeWorld([], {}));
    expect(ids(target)).toEqual(["native_7", "native_7", "win_3"]);
    expect(logs).toEqual([
      "Updated 2 input step(s) to use native OS window — required for real mouse/keyboard (screen-capture win_* ids cannot).",
    ]);
  });

  it("touches host steps only", async () => {
    const target = plan([
      step("w", "click", "environment:env_a:surface:t", {
        executionTarget: { kind: "environment", environmentId: "env_a" },
      }),
      step("bad", "click", "native_1", { executionTarget: { kind: "environment", environmentId: "" } }),
    ]);
    const logs = await prepare(target, fakeDesktop([], []), fakeWorld([], {}));
    expect(ids(target)).toEqual(["environment:env_a:surface:t", "native_1"]);
    expect(logs).toEqual([]);
  });

  it("gives the run its own window ids and leaves the plan's as the user saved them", async () => {
    const desktop = fakeDesktop(["native_7"], [{ id: "da_1", target_window_id: "native_7" }]);
    const target = plan([step("s1", "click", "native_5"), step("s2", "keys", "native_7"), step("s3", "wait")]);
    const saved = structuredClone(target);
    const overlay = await runWindowIds(target, { desktop, world: fakeWorld([], {}), now: () => 500 }, () => undefined);
    expect(target).toEqual(saved);
    expect([...overlay.ids]).toEqual([[runWindowKey("p1", "s1"), "native_7"]]);
  });

  it.each<[string, string[], Session[], (string | undefined)[], string]>([
    [
      "only the editor tracked",
      ["native_9"],
      [{ id: "da_1", target_window_id: "native_9" }],
      ["native_100", "native_9"],
      "Kept 1 step(s) on their own program's window: no tracked window of that program is open, so they will not run elsewhere.",
    ],
    [
      "nothing tracked",
      [],
      [],
      ["native_100", undefined],
      "Kept 1 step(s) on their own program's window: no tracked window of that program is open, so they will not run elsewhere.",
    ],
  ])("never moves the mail's steps to another program's window (%s)", async (_name, open, sessions, expected, line) => {
    const desktop = fakeDesktop(open, sessions);
    const editor = {
      ...desktop,
      getNativeWindowsSnapshot: () => open.map((id) => ({ ...trackedWindow(id), process_name: "editor.exe" })),
    };
    const world = fakeWorld([location("loc_mail", "mail.exe|inbox - mail", "native_100")], {});
    const target = plan([step("send", "click", "native_100"), step("note", "type", "native_55")]);
    const logs = await prepare(target, editor as never, world);
    expect(ids(target)).toEqual(expected);
    expect(logs).toContain(line);
  });
});
