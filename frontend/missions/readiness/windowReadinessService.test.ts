import { describe, expect, it } from "vitest";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { buildFingerprint } from "../../worldModel/worldState";
import { buildReadinessManifest, readStoredManifest } from "./readinessManifest";
import type {
  ReadinessLocation,
  ReadinessRuntime,
  ReadinessSession,
  ReadinessWindow,
  WindowReadinessManifest,
} from "./readinessTypes";
import { OPEN_APP_ACTION, OPEN_BROWSER_ACTION, WindowReadinessService } from "./windowReadinessService";

type StepSpec = { action: string; params: Record<string, unknown> };

function plan(...phases: { url?: string; steps: StepSpec[] }[]): MultiWindowMissionPlan {
  return {
    id: "plan_1",
    goal: "g",
    chatId: "c",
    phases: phases.map((phase, p) => ({
      id: `phase_${p}`,
      label: `Phase ${p}`,
      targetApplication: phase.url ? { type: "url", value: phase.url } : { type: "any_matching", value: "any" },
      failurePolicy: "retry",
      steps: phase.steps.map((step, s) => ({ id: `s${p}_${s}`, ...step })),
    })),
  };
}

const win = (hwnd: number, process: string, title: string): ReadinessWindow => ({
  id: `native_${hwnd}`,
  title,
  process_name: process,
});
const session = (windowId: string, process?: string): ReadinessSession => ({
  target_window_id: windowId,
  state: "active",
  ...(process ? { target_process: process } : {}),
});
const location = (hwnd: number, process: string, title: string): ReadinessLocation => ({
  id: `loc_${hwnd}`,
  fingerprint: buildFingerprint(process, title),
  displayName: `${process}: ${title}`,
  lastNativeWindowId: `native_${hwnd}`,
});

interface FakeDesktop {
  windows: ReadinessWindow[];
  sessions: ReadinessSession[];
  locations: ReadinessLocation[];
  refreshError?: string;
  openFails?: boolean;
  /** Windows that appear, and sessions that start, at the first refresh after an open. */
  appearOnOpen?: ReadinessWindow[];
  trackOnOpen?: string[];
  fullSessions?: boolean;
  adaptive?: boolean;
  learnedOrder?: string[];
  resolved?: { nativeWindowId: string; confidence: string };
  waitMs?: number;
}

function fakeRuntime(desktop: FakeDesktop) {
  let clock = 1_000;
  let opened = false;
  const calls = {
    outcomes: [] as [string, string, boolean][],
    timings: [] as [string, number][],
    opened: [] as string[],
    sleeps: [] as number[],
    started: [] as string[],
    waitAskedFor: [] as (string | undefined)[],
  };
  const locationRecord = (found: ReadinessLocation | undefined) =>
    found && { locationId: found.id, programId: `prog_${found.displayName.split(":")[0].replace(/\W+/g, "_")}` };
  const runtime: ReadinessRuntime = {
    refreshNativeWindows: async () => {
      if (desktop.refreshError) return { ok: false, error: desktop.refreshError };
      if (opened) desktop.windows.push(...(desktop.appearOnOpen ?? []).splice(0));
      if (opened) desktop.sessions.push(...(desktop.trackOnOpen ?? []).splice(0).map((id) => session(id)));
      return { ok: true };
    },
    nativeWindows: () => desktop.windows.map((w) => ({ ...w })),
    trackedSessions: () => desktop.sessions.map((s) => ({ ...s })),
    startSession: async (windowId) => {
      if (desktop.fullSessions) throw new Error("Maximum concurrent sessions (8) reached.");
      calls.started.push(windowId);
      desktop.sessions.push(session(windowId));
    },
    openUrl: async (url) => {
      calls.opened.push(url);
      if (desktop.openFails) throw new Error("no default browser");
      opened = true;
    },
    ensureWorldLoaded: async () => undefined,
    syncWorld: () => undefined,
    resolveFingerprint: (fingerprint) =>
      desktop.resolved ?? {
        nativeWindowId: desktop.locations.find((l) => l.fingerprint === fingerprint)?.lastNativeWindowId ?? "",
        confidence: "low",
      },
    locationForFingerprint: (fingerprint) =>
      locationRecord(desktop.locations.find((l) => l.fingerprint === fingerprint)),
    locationForNativeWindowId: (id) => locationRecord(desktop.locations.find((l) => l.lastNativeWindowId === id)),
    readinessWaitMs: (programId) => {
      calls.waitAskedFor.push(programId);
      return desktop.waitMs ?? 2200;
    },
    rankResolutionMethods: () => ({ order: desktop.learnedOrder ?? [] }),
    recordResolutionOutcome: (locationId, method, success) => calls.outcomes.push([locationId, method, success]),
    recordTimingObservation: (programId, delayMs) => calls.timings.push([programId, delayMs]),
    adaptiveResolution: () => desktop.adaptive === true,
    now: () => clock,
    sleep: async (ms) => {
      calls.sleeps.push(ms);
      clock += ms;
    },
  };
  const service = new WindowReadinessService(runtime, () => ({ locations: desktop.locations }));
  const prepare = (subject: MultiWindowMissionPlan, manifest?: unknown) =>
    service.prepare({ snapshot_payload: { plan: subject, window_readiness_manifest: manifest } });
  return { service, prepare, calls };
}

const typeInto = (windowId: string, extra: Record<string, unknown> = {}): StepSpec => ({
  action: "type",
  params: { windowId, text: "hi", ...extra },
});

describe("window readiness: the edge cases", () => {
  const editor = location(10, "editor.exe", "Notes - Editor");
  const cases: {
    name: string;
    plan: MultiWindowMissionPlan;
    desktop: FakeDesktop;
    manifest?: unknown;
    requirements?: object[];
    resolved?: object[];
    missing?: object[];
    opened?: string[];
  }[] = [
    {
      name: "steps without window ids that navigate to one site make one unbound browser requirement",
      plan: plan({
        steps: [
          { action: "navigate", params: { url: "https://example.com/a" } },
          { action: "click", params: { target: "More information" } },
        ],
      }),
      desktop: { windows: [], sessions: [], locations: [] },
      requirements: [
        {
          requirement_id: "winreq_unbound_0",
          role: "browser",
          url_hints: ["https://example.com/a"],
          launch_hint: { kind: "url", value: "https://example.com/a", confidence: "high" },
        },
      ],
    },
    {
      name: "two windows and a phase URL without steps keep the URL out of both",
      plan: plan(
        { steps: [typeInto("native_10")] },
        { url: "https://example.com/", steps: [] },
        { steps: [{ action: "click", params: { windowId: "win-7.b", target: "Send" } }] },
      ),
      desktop: { windows: [], sessions: [], locations: [editor] },
      requirements: [
        {
          requirement_id: "winreq_native_10",
          original_native_hwnd: 10,
          process_snapshot: "editor.exe",
          title_snapshot: "Notes - Editor",
          fingerprint: "editor.exe|notes - editor",
          role: "app",
          url_hints: [],
        },
        { requirement_id: "winreq_win_7_b", role: "unknown", url_hints: [], required_for_input: true },
      ],
    },
    {
      name: "two live windows of the process that both hold the snapshot word do not resolve by process and title",
      plan: plan({ steps: [typeInto("native_10")] }),
      desktop: {
        windows: [win(21, "editor.exe", "Notes 1 - Editor"), win(22, "editor.exe", "Notes 2 - Editor")],
        sessions: [],
        locations: [editor],
      },
      missing: [
        {
          requirement_id: "winreq_native_10",
          reason: "Could not find the required window (editor.exe).",
          suggested_action: OPEN_APP_ACTION,
        },
      ],
    },
    {
      name: "a browser matched by its process alone, without URL hints, has no launch hint and is never reopened",
      plan: plan({ steps: [{ action: "keys", params: { windowId: "native_30", keys: ["ctrl", "t"] } }] }),
      desktop: { windows: [], sessions: [], locations: [location(30, "firefox.exe", "Start page")] },
      requirements: [{ role: "browser", url_hints: [], launch_hint: { kind: "none", confidence: "low" } }],
      missing: [
        {
          reason: "Could not find the required window (firefox.exe).",
          suggested_action: OPEN_BROWSER_ACTION,
        },
      ],
      opened: [],
    },
    {
      name: "the only requirement takes the only active native session of its program even when its title does not match",
      plan: plan({ steps: [typeInto("native_10")] }),
      desktop: {
        windows: [win(40, "EDITOR.exe", "Scratch pad")],
        sessions: [session("native_40", "EDITOR.exe"), { target_window_id: "screen_1", state: "active" }],
        locations: [editor],
      },
      resolved: [
        { requirement_id: "winreq_native_10", window_id: "native_40", method: "single_active_native_session" },
      ],
    },
    {
      name: "the only active native session never stands for a requirement of another program",
      plan: plan({ steps: [typeInto("native_10")] }),
      desktop: {
        windows: [win(40, "mail.exe", "Inbox - Mail")],
        sessions: [session("native_40", "mail.exe")],
        locations: [editor],
      },
      resolved: [],
    },
    {
      name: "a stored manifest is used over the plan, and its records that are no requirements are dropped",
      plan: plan({ steps: [typeInto("native_10")] }),
      manifest: {
        schema_version: 1,
        captured_at: 5,
        requirements: [
          null,
          { requirement_id: 7 },
          "x",
          { requirement_id: "winreq_mail", original_window_id: "native_40" },
        ],
      },
      desktop: { windows: [win(40, "mail.exe", "Inbox - Mail")], sessions: [], locations: [] },
      requirements: [
        { requirement_id: "winreq_mail", original_window_id: "native_40", role: "unknown", url_hints: [] },
      ],
      resolved: [{ requirement_id: "winreq_mail", window_id: "native_40", method: "native_hwnd" }],
    },
  ];

  it.each(cases)("$name", async (c) => {
    const { prepare, calls } = fakeRuntime(c.desktop);
    const result = await prepare(c.plan, c.manifest);
    if (c.requirements) {
      expect(result.manifest.requirements).toHaveLength(c.requirements.length);
      expect(result.manifest.requirements).toMatchObject(c.requirements);
    }
    if (c.resolved) expect(result.resolved).toEqual(c.resolved);
    if (c.missing) expect(result.missing).toMatchObject(c.missing);
    expect(result.ready).toBe(result.missing.length === 0);
    if (c.opened) expect(calls.opened).toEqual(c.opened);
  });

  it("keeps the unbound hints with a lone window and takes URLs from navigate params and phase targets", () => {
    const manifest = buildReadinessManifest(
      plan(
        { steps: [{ action: "navigate", params: { address: "see https://docs.example.org/x for it" } }] },
        {
          url: "https://app.example.net/",
          steps: [{ action: "click", params: { windowId: "native_5", target: "ftp://nope", value: "not a url" } }],
        },
      ),
      42,
      { locations: [] },
    );
    expect(manifest).toEqual({
      schema_version: 1,
      captured_at: 42,
      requirements: [
        {
          requirement_id: "winreq_native_5",
          original_window_id: "native_5",
          original_native_hwnd: 5,
          role: "browser",
          required_for_input: true,
          url_hints: ["https://app.example.net/", "https://docs.example.org/x"],
          launch_hint: { kind: "url", value: "https://app.example.net/", confidence: "high" },
        },
      ],
    } satisfies WindowReadinessManifest);
  });

  it.each([
    ["a number", 5],
    ["a list", []],
    ["a record without requirements", { schema_version: 1 }],
    ["requirements that are not a list", { requirements: { a: 1 } }],
  ])("reads %s stored as a manifest as none", (_name, value) => {
    expect(readStoredManifest(value)).toBeNull();
  });
});

describe("window readiness: resolution", () => {
  it("takes the learned order only when adaptive resolution is on, reading the world's method names", async () => {
    const requirementLocation = location(10, "sheets.exe", "Budget");
    const desktop = (adaptive: boolean): FakeDesktop => ({
      windows: [win(11, "sheets.exe", "Q3 plan"), win(12, "sheets.exe", "Budget copy")],
      sessions: [],
      locations: [requirementLocation],
      // The location's handle was reused: the world model still points the fingerprint at window 11.
      resolved: { nativeWindowId: "native_11", confidence: "high" },
      adaptive,
      learnedOrder: ["exact_id", "native_hwnd", "title_process", "dwm_fingerprint", "process_only"],
    });
    const subject = plan({ steps: [typeInto("native_10"), typeInto("native_77")] });

    const fixed = await fakeRuntime(desktop(false)).prepare(subject);
    expect(fixed.resolved[0]).toMatchObject({ window_id: "native_11", method: "dwm_fingerprint" });

    const learned = fakeRuntime(desktop(true));
    const adaptive = await learned.prepare(subject);
    expect(adaptive.resolved[0]).toMatchObject({ window_id: "native_12", method: "process_title" });
    expect(learned.calls.outcomes).toContainEqual(["loc_10", "title_process", true]);
  });

  it("never takes a closed tracked window, by its id or as the only session", async () => {
    const { prepare, calls } = fakeRuntime({
      windows: [win(11, "editor.exe", "Notes - Editor")],
      sessions: [session("native_10")],
      locations: [location(10, "editor.exe", "Notes - Editor")],
    });
    const result = await prepare(plan({ steps: [typeInto("native_10")] }));
    expect(result.resolved).toEqual([
      { requirement_id: "winreq_native_10", window_id: "native_11", method: "dwm_fingerprint" },
    ]);
    expect(calls.started).toEqual(["native_11"]);

    const closedOnly = fakeRuntime({
      windows: [win(11, "mail.exe", "Inbox - Mail")],
      sessions: [session("native_10")],
      locations: [],
    });
    expect((await closedOnly.prepare(plan({ steps: [typeInto("native_10")] }))).ready).toBe(false);
  });

  it("a full session list fails only the method that had to track the window", async () => {
    const { prepare } = fakeRuntime({
      windows: [win(10, "editor.exe", "Notes - Editor"), win(40, "mail.exe", "Inbox - Mail")],
      sessions: [session("native_40")],
      locations: [],
      fullSessions: true,
    });
    const result = await prepare(plan({ steps: [typeInto("native_10")] }));
    expect(result.resolved).toEqual([
      { requirement_id: "winreq_native_10", window_id: "native_40", method: "single_active_native_session" },
    ]);
  });

  it("records each outcome under the world model's name on the requirement's location", async () => {
    const cases: { desktop: FakeDesktop; subject: MultiWindowMissionPlan; outcome: [string, string, boolean] }[] = [
      {
        desktop: {
          windows: [win(10, "a.exe", "A")],
          sessions: [session("native_10")],
          locations: [location(10, "a.exe", "A")],
        },
        subject: plan({ steps: [typeInto("native_10")] }),
        outcome: ["loc_10", "exact_id", true],
      },
      {
        desktop: { windows: [win(10, "a.exe", "A")], sessions: [], locations: [location(10, "a.exe", "A")] },
        subject: plan({ steps: [typeInto("native_10")] }),
        outcome: ["loc_10", "native_hwnd", true],
      },
      {
        desktop: {
          windows: [win(12, "a.exe", "Alpha report")],
          sessions: [],
          locations: [location(10, "a.exe", "Alpha")],
        },
        subject: plan({ steps: [typeInto("native_10")] }),
        outcome: ["loc_10", "title_process", true],
      },
      {
        desktop: {
          windows: [win(12, "a.exe", "A")],
          sessions: [session("native_12", "a.exe")],
          locations: [location(10, "a.exe", "B")],
        },
        subject: plan({ steps: [typeInto("native_10")] }),
        outcome: ["loc_10", "single_active_session", true],
      },
      {
        desktop: { windows: [], sessions: [], locations: [location(10, "a.exe", "Alpha")] },
        subject: plan({ steps: [typeInto("native_10")] }),
        outcome: ["loc_10", "native_hwnd", false],
      },
      {
        desktop: {
          windows: [],
          sessions: [],
          locations: [{ ...location(10, "a.exe", "Alpha"), lastNativeWindowId: "win_a" }],
        },
        subject: plan({ steps: [typeInto("win_a")] }),
        outcome: ["loc_10", "dwm_fingerprint", false],
      },
      {
        desktop: {
          windows: [],
          sessions: [],
          locations: [{ ...location(10, "chrome.exe", "Docs"), lastNativeWindowId: "win_b" }],
          openFails: true,
        },
        subject: plan({ steps: [typeInto("win_b", { url: "https://docs.example.com/" })] }),
        outcome: ["loc_10", "url_restore", false],
      },
    ];
    for (const c of cases) {
      const { prepare, calls } = fakeRuntime(c.desktop);
      await prepare(c.subject);
      expect(calls.outcomes).toEqual([c.outcome]);
    }
  });

  it("throws the desktop's error when the window list cannot be refreshed", async () => {
    const { prepare } = fakeRuntime({ windows: [], sessions: [], locations: [], refreshError: "window list failed" });
    await expect(prepare(plan({ steps: [typeInto("native_10")] }))).rejects.toThrow("window list failed");
  });

  it("is ready at once without requirements, and leaves the job's manifest untouched", async () => {
    const { prepare, calls } = fakeRuntime({ windows: [], sessions: [], locations: [], refreshError: "never asked" });
    expect(await prepare(plan({ steps: [{ action: "wait", params: { duration: 5 } }] }))).toMatchObject({
      ready: true,
      resolved: [],
      missing: [],
    });
    const stored = buildReadinessManifest(plan({ steps: [typeInto("native_10")] }), 1, { locations: [] });
    const withWindow = fakeRuntime({ windows: [win(10, "a.exe", "A")], sessions: [], locations: [] });
    const result = await withWindow.prepare(plan({ steps: [] }), stored);
    expect(result.manifest.requirements[0]).toMatchObject({
      last_resolved_window_id: "native_10",
      last_resolved_at: 1000,
    });
    expect(stored.requirements[0].last_resolved_window_id).toBeUndefined();
    // Without a world-model location there is nothing to record the outcome on.
    expect(withWindow.calls.outcomes).toEqual([]);
    expect(calls.outcomes).toEqual([]);
  });
});

describe("window readiness: browser restore", () => {
  const browserLocation = location(50, "simbrowser.exe", "New Tab - Sim Browser");
  const browserPlan = plan({
    steps: [{ action: "navigate", params: { windowId: "native_50", url: "https://example.com/" } }],
  });

  it("opens the saved URL, waits the learned time, finds the window and records the timing", async () => {
    const { prepare, calls } = fakeRuntime({
      windows: [],
      sessions: [],
      locations: [browserLocation],
      appearOnOpen: [win(51, "simbrowser.exe", "Example Domain - Sim Browser")],
      waitMs: 1500,
    });
    const result = await prepare(browserPlan);
    expect(result.resolved).toEqual([
      { requirement_id: "winreq_native_50", window_id: "native_51", method: "url_restore_process_title" },
    ]);
    expect(calls.opened).toEqual(["https://example.com/"]);
    expect(calls.waitAskedFor).toEqual(["prog_simbrowser_exe"]);
    expect(calls.sleeps).toEqual([1500]);
    expect(calls.timings).toEqual([["prog_simbrowser_exe", 1500]]);
    expect(calls.outcomes).toEqual([["loc_50", "url_restore", true]]);
    expect(calls.started).toEqual(["native_51"]);
  });

  it("skips the wait when the URL cannot be opened, and reports the browser as missing", async () => {
    const { prepare, calls } = fakeRuntime({
      windows: [],
      sessions: [],
      locations: [browserLocation],
      openFails: true,
    });
    const result = await prepare(browserPlan);
    expect(calls.sleeps).toEqual([]);
    expect(calls.timings).toEqual([]);
    expect(result.missing).toEqual([
      {
        requirement_id: "winreq_native_50",
        reason: "Could not find or reopen the required browser window (simbrowser.exe).",
        suggested_action: OPEN_BROWSER_ACTION,
      },
    ]);
    expect(calls.outcomes).toEqual([["loc_50", "native_hwnd", false]]);
  });

  it("does not take the only session for a reopened window, which must be found again as one of several", async () => {
    const { prepare, calls } = fakeRuntime({
      windows: [win(60, "mail.exe", "Inbox - Mail")],
      sessions: [],
      locations: [],
      // The only session starts while the restore waits; it is not the browser.
      trackOnOpen: ["native_60"],
    });
    const unbound = plan({ steps: [{ action: "navigate", params: { url: "https://example.com/" } }] });
    const result = await prepare(unbound);
    expect(result.resolved).toEqual([]);
    expect(calls.opened).toEqual(["https://example.com/"]);
    expect(result.missing[0].reason).toBe("Could not find or reopen the required browser window (browser).");
  });
});
