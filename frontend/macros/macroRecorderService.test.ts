import { describe, expect, it, vi } from "vitest";
import type { PauseKind } from "../plan/run";
import type { WorldAnchor } from "../worldModel/desktopWorldModelService";
import type { WorldLocation } from "../worldModel/worldState";
import type { MacroInputEvent } from "./macroOsCapture";
import { MacroRecorderService } from "./macroRecorderService";

const WINDOW_A = "native_100";
const WINDOW_B = "native_200";
const BOUNDS = { x: 100, y: 50, width: 400, height: 200 };

function location(id: string, fingerprint: string): WorldLocation {
  return {
    id,
    fingerprint,
    displayName: fingerprint,
    lastNativeWindowId: WINDOW_A,
    lastSeenAt: 1,
    boundsHint: { width: 400, height: 200 },
    tags: [],
    scope: "host",
  };
}

function setup(options: { pause?: PauseKind; thumbnail?: string | null } = {}) {
  let now = 1_000;
  let pause = options.pause;
  const active: boolean[] = [];
  const capture = vi.fn(async () => options.thumbnail ?? null);
  const osCalls: string[] = [];
  const byNative: Record<string, WorldAnchor> = {};
  const byFingerprint: Record<string, WorldAnchor> = {};
  const taught: { locationId: string; elements: unknown[] }[] = [];
  const sessions = [
    { target_window_id: WINDOW_A, target_title: "Form", target_process: "form.exe" },
    { target_window_id: WINDOW_B, target_title: "Editor", target_process: "editor.exe" },
  ];
  const natives = [
    { id: WINDOW_A, title: "Form", process_name: "form.exe", bounds: BOUNDS },
    { id: "native_300", title: "Other", process_name: "other.exe", bounds: { x: 0, y: 0, width: 0, height: 0 } },
  ];
  const recorder = new MacroRecorderService({
    desktop: {
      setMacroRecordingActive: (value) => void active.push(value),
      getNativeWindowsSnapshot: () => natives,
      getHostSessionsSync: () => sessions,
    },
    world: {
      getAnchorForNativeWindowId: (id) => byNative[id] ?? { confidence: "low" },
      getAnchorForFingerprint: (fingerprint) => byFingerprint[fingerprint] ?? { confidence: "low" },
      recordLocationElements: (locationId, elements) => void taught.push({ locationId, elements }),
    },
    media: { captureStepThumbnail: capture },
    osCapture: {
      startMacroOsCapture: async (ids) => void osCalls.push(`start ${ids.join(",")}`),
      stopMacroOsCapture: async () => void osCalls.push("stop"),
    },
    clock: { now: () => now },
    enginePause: () => pause,
    newId: () => "rec-1",
  });
  return {
    recorder,
    active,
    capture,
    osCalls,
    byNative,
    byFingerprint,
    taught,
    sessions,
    natives,
    advance: (ms: number) => void (now += ms),
    setPause: (kind: PauseKind | undefined) => void (pause = kind),
  };
}

const click = (screenX: number, screenY: number, extra: Partial<MacroInputEvent> = {}): MacroInputEvent => ({
  kind: "click",
  hwnd: 100,
  screenX,
  screenY,
  button: "left",
  ...extra,
});

describe("OS clicks", () => {
  it.each([
    ["300 ms apart", [300], [2]],
    ["three quick clicks", [300, 300], [3]],
    ["499 ms apart", [499], [2]],
    ["500 ms apart", [500], [1, 1]],
    ["a click 600 ms after a double click", [300, 600], [2, 1]],
  ])("%s", (_name, gaps, counts) => {
    const { recorder, advance } = setup();
    recorder.startRecording([WINDOW_A], "macros");
    recorder.recordOsEvent(click(200, 100));
    for (const gap of gaps) {
      advance(gap);
      recorder.recordOsEvent(click(200, 100));
    }
    const steps = recorder.stopRecording("x", "macros")!.steps;
    expect(steps.map((step) => step.params.clickCount ?? 1)).toEqual(counts);
  });

  it.each([
    ["4 px away on each axis merges", click(204, 96), 1],
    ["5 px away on x is a new click", click(205, 100), 2],
    ["5 px away on y is a new click", click(200, 105), 2],
    ["another button is a new click", click(200, 100, { button: "right" }), 2],
    ["another window is a new click", click(200, 100, { hwnd: 200 }), 2],
  ])("%s", (_name, second, stepCount) => {
    const { recorder, advance, natives } = setup();
    natives.push({ id: WINDOW_B, title: "Editor", process_name: "editor.exe", bounds: BOUNDS });
    recorder.startRecording([WINDOW_A, WINDOW_B], "macros");
    recorder.recordOsEvent(click(200, 100));
    advance(100);
    recorder.recordOsEvent(second);
    expect(recorder.getStats().total).toBe(stepCount);
  });

  it("does not merge when another step came between", () => {
    const { recorder, advance } = setup();
    recorder.startRecording([WINDOW_A], "macros");
    recorder.recordOsEvent(click(200, 100));
    recorder.recordOsEvent({ kind: "keys", hwnd: 100, keys: ["ctrl", "s"] });
    advance(100);
    recorder.recordOsEvent(click(200, 100));
    expect(recorder.getStats().total).toBe(3);
  });

  it("records fractions of the window and normalises the button; drops clicks without usable bounds", () => {
    const { recorder } = setup();
    recorder.startRecording([WINDOW_A, "native_300", "native_400"], "macros");
    recorder.recordOsEvent(click(300, 100, { button: "MIDDLE" as "middle" }));
    recorder.recordOsEvent(click(10, 10, { hwnd: 300 }));
    recorder.recordOsEvent(click(10, 10, { hwnd: 400 }));
    recorder.recordOsEvent({ kind: "click", hwnd: 100 });
    const steps = recorder.stopRecording("x", "macros")!.steps;
    expect(steps).toHaveLength(1);
    expect(steps[0].params).toEqual({ type: "click", windowId: WINDOW_A, relX: 0.5, relY: 0.25, button: "middle" });
    expect(steps[0].stepOrigin).toBe("os");
  });

  it("ignores input in windows out of scope", () => {
    const { recorder } = setup();
    recorder.startRecording([WINDOW_B], "macros");
    recorder.recordOsEvent(click(200, 100));
    recorder.recordOsEvent({ kind: "type", hwnd: 100, text: "x" });
    expect(recorder.getStats().total).toBe(0);
  });
});

describe("OS scroll, type and keys", () => {
  it("keeps scrolls with a delta, typed text, chords, and masks entries with numbered references", () => {
    const { recorder } = setup();
    recorder.startRecording([WINDOW_A], "macros");
    const events: MacroInputEvent[] = [
      { kind: "scroll", hwnd: 100 },
      { kind: "scroll", hwnd: 100, delta: -3 },
      { kind: "type", hwnd: 100, text: "" },
      { kind: "type", hwnd: 100, text: "hello" },
      { kind: "type", hwnd: 100, masked: true, maskedLen: 6 },
      { kind: "keys", hwnd: 100, keys: [] },
      { kind: "keys", hwnd: 100, keys: ["ctrl", "s"] },
      { kind: "type", hwnd: 100, masked: true, text: "leaked" },
    ];
    for (const event of events) recorder.recordOsEvent(event);
    const recording = recorder.stopRecording("x", "macros")!;
    expect(recording.steps.map((step) => step.params)).toEqual([
      { type: "scroll", windowId: WINDOW_A, relX: 0.5, relY: 0.5, delta: -3 },
      { type: "type", windowId: WINDOW_A, text: "hello" },
      { type: "type", windowId: WINDOW_A, text: "", masked: true, secretRef: "secret_1" },
      { type: "keys", windowId: WINDOW_A, keys: ["ctrl", "s"] },
      { type: "type", windowId: WINDOW_A, text: "", masked: true, secretRef: "secret_2" },
    ]);
    expect(JSON.stringify(recording)).not.toContain("leaked");
    expect(recording.schemaVersion).toBe(6);
    expect(recording.source).toBe("desktop");
  });
});

describe("automation steps", () => {
  it.each([
    ["a click from screen coordinates", "click", { screenX: 300, screenY: 100 }, BOUNDS, { relX: 0.5, relY: 0.25 }],
    ["a click in pixels", "click", { x: 100, y: 150, button: "right" }, BOUNDS, { relX: 0.25, relY: 0.75 }],
    ["a click without bounds at the centre", "click", { relX: 10, relY: 10 }, undefined, { relX: 0.5, relY: 0.5 }],
    ["a replayed click in fractions", "tap", { normalizedRel: true, relX: 0.3, relY: 0.6 }, BOUNDS, {}],
    ["a click out of the window clamped", "press", { screenX: 9999, screenY: -5 }, BOUNDS, { relX: 1, relY: 0 }],
  ])("%s", (_name, action, params, bounds, expected) => {
    const { recorder } = setup();
    recorder.startRecording([WINDOW_A], "macros");
    recorder.recordEvent(action, WINDOW_A, params, bounds);
    const step = recorder.stopRecording("x", "macros")!.steps[0];
    expect(step.action).toBe("click");
    expect(step.stepOrigin).toBe("automation");
    const want = action === "tap" ? { relX: 0.3, relY: 0.6 } : expected;
    expect(step.params).toMatchObject({ type: "click", windowId: WINDOW_A, ...want });
  });

  it("shapes each kind, drops the kinds it does not keep, and never keeps an element anchor in params", () => {
    const { recorder } = setup();
    recorder.startRecording([WINDOW_A], "macros");
    recorder.recordEvent("type", WINDOW_A, { content: "from content", extra: 1 }, BOUNDS);
    recorder.recordEvent("keys", WINDOW_A, { keys: "ctrl + shift+t" }, BOUNDS);
    recorder.recordEvent("scroll", WINDOW_A, { amount: 2, relX: 0.1, scroll: "x" }, BOUNDS);
    recorder.recordEvent("sleep", WINDOW_A, { ms: 250, duration: "long" }, BOUNDS);
    recorder.recordEvent("navigate", WINDOW_A, { url: "https://a.test", windowId: "other", n: 2 }, BOUNDS);
    recorder.recordEvent("focus", WINDOW_A, { anything: true }, BOUNDS);
    recorder.recordEvent("shell", WINDOW_A, { command: "rm" }, BOUNDS);
    recorder.recordEvent("click", WINDOW_A, { type: "mouse_down" }, BOUNDS);
    recorder.recordEvent("click", WINDOW_A, { __elementAnchor: { name: "OK", controlType: "Button" } }, BOUNDS);
    const steps = recorder.stopRecording("x", "macros")!.steps;
    expect(steps.map((step) => [step.action, step.params])).toEqual([
      ["type", { type: "type", windowId: WINDOW_A, text: "from content" }],
      ["keys", { type: "keys", windowId: WINDOW_A, keys: ["ctrl", "shift", "t"] }],
      ["scroll", { type: "scroll", windowId: WINDOW_A, relX: 0.1, delta: 2 }],
      ["wait", { type: "wait", windowId: WINDOW_A, ms: 250 }],
      ["navigate", { windowId: WINDOW_A, url: "https://a.test" }],
      ["focus", { type: "focus", windowId: WINDOW_A }],
      // No position given: the left top corner of the window.
      ["click", { type: "click", windowId: WINDOW_A, relX: 0, relY: 0 }],
    ]);
    expect(steps[6].elementAnchor).toEqual({ name: "OK", controlType: "Button" });
  });

  it.each([
    ["wait, one scope window", "wait", [WINDOW_A], 1],
    ["navigate, one scope window", "navigate", [WINDOW_A], 1],
    ["wait, two scope windows", "wait", [WINDOW_A, WINDOW_B], 0],
    ["click, one scope window", "click", [WINDOW_A], 0],
  ])("a windowless step: %s", (_name, action, scope, count) => {
    const { recorder } = setup();
    recorder.startRecording(scope, "macros");
    recorder.recordEvent(action, "", { ms: 100, url: "https://a.test" }, undefined);
    const steps = recorder.stopRecording("x", "macros")!.steps;
    expect(steps).toHaveLength(count);
    if (count) expect(steps[0].recordedWindowId).toBe(WINDOW_A);
  });

  it("keeps the masking and reference of a masked type step, numbering the others around it", () => {
    const { recorder } = setup();
    recorder.startRecording([WINDOW_A], "macros");
    recorder.recordEvent("type", WINDOW_A, { text: "", masked: true }, BOUNDS);
    recorder.recordEvent("type", WINDOW_A, { text: "s3cr3t", masked: true, secretRef: "secret_2" }, BOUNDS);
    recorder.recordOsEvent({ kind: "type", hwnd: 100, masked: true });
    const params = recorder.stopRecording("x", "macros")!.steps.map((step) => step.params);
    expect(params).toEqual([
      { type: "type", windowId: WINDOW_A, text: "", masked: true, secretRef: "secret_1" },
      { type: "type", windowId: WINDOW_A, text: "", masked: true, secretRef: "secret_2" },
      { type: "type", windowId: WINDOW_A, text: "", masked: true, secretRef: "secret_3" },
    ]);
    expect(JSON.stringify(params)).not.toContain("s3cr3t");
  });
});

describe("element anchors", () => {
  const anchorA = { automationId: "a", name: "A", controlType: "Button" };
  const anchorB = { automationId: "b", name: "B", controlType: "Button" };
  it.each([
    ["A then B links B", [anchorA, anchorB], anchorB],
    ["A twice links nothing", [anchorA, anchorA], undefined],
    [
      "same name and type without ids links nothing",
      [
        { name: "N", controlType: "Edit" },
        { name: "N", controlType: "Edit" },
      ],
      undefined,
    ],
    [
      "one with an id, one without links",
      [anchorA, { name: "A", controlType: "Button" }],
      { name: "A", controlType: "Button" },
    ],
  ])("%s", (_name, anchors, expected) => {
    const { recorder } = setup();
    recorder.startRecording([WINDOW_A], "macros");
    for (const anchor of anchors) recorder.recordEvent("click", WINDOW_A, { __elementAnchor: anchor }, BOUNDS);
    const first = recorder.stopRecording("x", "macros")!.steps[0];
    expect(first.postElementAnchor).toEqual(expected);
  });

  it("keeps only the anchor members it knows and drops an anchor naming nothing", () => {
    const { recorder } = setup();
    recorder.startRecording([WINDOW_A], "macros");
    const element = {
      automationId: "pw",
      name: "",
      className: "Edit",
      ancestorPath: [{ controlType: "Window", name: "Form" }, "junk", { controlType: 3 }],
      bounds: { x: 1, y: 2, width: 3, height: "4" },
      secret: "x",
    };
    recorder.recordOsEvent(click(200, 100, { element }));
    recorder.recordOsEvent(
      click(300, 150, { element: { className: "Pane", bounds: { x: 0, y: 0, width: 1, height: 1 } } }),
    );
    const steps = recorder.stopRecording("x", "macros")!.steps;
    expect(steps[0].elementAnchor).toEqual({
      automationId: "pw",
      className: "Edit",
      ancestorPath: [{ controlType: "Window", name: "Form" }],
    });
    expect(steps[1].elementAnchor).toBeUndefined();
  });
});

describe("pause, takeover and thumbnails", () => {
  it("records nothing and asks for no thumbnail while paused or while the engine takes over a credential", async () => {
    const { recorder, capture, setPause } = setup({ thumbnail: "media://rec-1/1" });
    recorder.startRecording([WINDOW_A], "macros");
    recorder.setPaused(true);
    recorder.recordOsEvent({ kind: "type", hwnd: 100, text: "paused" });
    recorder.recordEvent("type", WINDOW_A, { text: "paused" }, BOUNDS);
    recorder.setPaused(false);
    setPause("credential_takeover");
    recorder.recordOsEvent({ kind: "type", hwnd: 100, text: "hunter2" });
    recorder.recordEvent("type", WINDOW_A, { text: "hunter2" }, BOUNDS);
    expect(recorder.getStats().total).toBe(0);
    setPause("phase_gate");
    recorder.recordOsEvent({ kind: "type", hwnd: 100, text: "after" });
    await vi.waitFor(() => expect(capture).toHaveBeenCalledTimes(1));
    expect(capture).toHaveBeenCalledWith("rec-1", 1, WINDOW_A);
    const recording = recorder.stopRecording("x", "macros")!;
    expect(recording.steps.map((step) => step.params.text)).toEqual(["after"]);
    expect(recording.steps[0].thumbnailRef).toBe("media://rec-1/1");
  });

  it("tells the desktop service on every state and pause change", () => {
    const { recorder, active } = setup();
    recorder.startRecording([WINDOW_A], "macros");
    recorder.setPaused(true);
    recorder.setPaused(true);
    recorder.setPaused(false);
    recorder.stopRecording("x", "macros");
    recorder.setPaused(true);
    recorder.startRecording([WINDOW_A], "macros");
    recorder.setPaused(true);
    recorder.stopRecording("y", "macros");
    expect(active).toEqual([true, false, true, false, true, false, false]);
  });

  it("leaves a thumbnail that arrives after the stop out of the answered record", async () => {
    let finish: (ref: string) => void = () => undefined;
    const { recorder, capture } = setup();
    capture.mockImplementation(() => new Promise<string>((resolve) => (finish = resolve)));
    recorder.startRecording([WINDOW_A], "macros");
    recorder.recordOsEvent({ kind: "type", hwnd: 100, text: "x" });
    await vi.waitFor(() => expect(capture).toHaveBeenCalled());
    const recording = recorder.stopRecording("x", "macros")!;
    finish("media://late");
    await Promise.resolve();
    expect(recording.steps[0].thumbnailRef).toBeUndefined();
    expect(recording.schemaVersion).toBe(5);
  });
});

describe("owner and lifecycle", () => {
  it("refuses a second start and another owner's stop; only the owner's calls start and stop the capture", async () => {
    const { recorder, osCalls } = setup();
    expect(recorder.owner).toBeNull();
    expect(recorder.startRecording(["", WINDOW_A, WINDOW_A], "plan-editor")).toBe(true);
    expect(recorder.owner).toBe("plan-editor");
    expect(recorder.getScopeWindowIds()).toEqual([WINDOW_A]);
    expect(recorder.startRecording([WINDOW_B], "macros")).toBe(false);
    expect(recorder.stopRecording("x", "macros")).toBeNull();
    expect(recorder.state).toBe("recording");
    expect(recorder.getScopeWindowIds()).toEqual([WINDOW_A]);
    const recording = recorder.stopRecording("   ", "plan-editor");
    expect(recording?.displayName).toBe("Untitled recording");
    expect(recorder.state).toBe("stopped");
    expect(recorder.owner).toBeNull();
    expect(recorder.stopRecording("x", "plan-editor")).toBeNull();
    await vi.waitFor(() => expect(osCalls).toEqual([`start ${WINDOW_A}`, "stop"]));
  });

  it.each([
    [-1, 400],
    [Number.NaN, 400],
    [1234.6, 1235],
    [70_000, 60_000],
  ])("setDefaultDelayMs(%s) leaves %s", (value, expected) => {
    const { recorder } = setup();
    recorder.setDefaultDelayMs(value);
    expect(recorder.defaultDelayMs).toBe(expected);
  });

  it("keeps the delay across recordings and counts steps per window with a summary of the last", () => {
    const { recorder, advance } = setup();
    recorder.setDefaultDelayMs(250);
    recorder.startRecording([WINDOW_A, WINDOW_B], "macros");
    advance(40);
    recorder.recordEvent("click", WINDOW_A, { screenX: 300, screenY: 100, button: "right" }, BOUNDS);
    expect(recorder.getStats()).toEqual({
      total: 1,
      perWindow: { [WINDOW_A]: 1, [WINDOW_B]: 0 },
      lastStep: {
        seq: 1,
        action: "click",
        recordedWindowId: WINDOW_A,
        tOffsetMs: 40,
        stepOrigin: "automation",
        summary: "click 50%,25% (right)",
      },
    });
    recorder.recordEvent("type", WINDOW_B, { text: "a very long text that goes on and on" }, BOUNDS);
    expect(recorder.getStats().lastStep?.summary).toBe('type "a very long text that go…"');
    const recording = recorder.stopRecording("Mine", "macros")!;
    expect(recording).toMatchObject({ defaultDelayMs: 250, source: "automation", schemaVersion: 5 });
    recorder.startRecording([WINDOW_A], "macros");
    expect(recorder.defaultDelayMs).toBe(250);
    expect(recorder.getStats().total).toBe(0);
  });

  it("notifies after every change and survives a throwing listener", () => {
    const { recorder } = setup();
    const seen: number[] = [];
    recorder.subscribe(() => {
      throw new Error("listener fault");
    });
    recorder.subscribe(() => seen.push(recorder.getStats().total));
    recorder.startRecording([WINDOW_A], "macros");
    recorder.recordOsEvent({ kind: "type", hwnd: 100, text: "x" });
    expect(seen).toEqual([0, 1]);
  });
});

describe("the finished recording's windows", () => {
  it("writes a full anchor, a fingerprint-only one with low confidence, and none; teaches the elements", () => {
    const { recorder, byNative, byFingerprint, taught, sessions } = setup();
    sessions.push({ target_window_id: "win_5", target_title: "", target_process: "" });
    byNative[WINDOW_A] = {
      location: location("loc-form", "form.exe|form"),
      program: { type: "program", id: "prog-form", name: "Form", locations: ["loc-form"] },
      confidence: "high",
    };
    recorder.startRecording([WINDOW_A, WINDOW_B, "win_5"], "macros");
    recorder.recordEvent(
      "click",
      WINDOW_A,
      { __elementAnchor: { automationId: "ok", name: "OK", frameworkId: "Win32" } },
      BOUNDS,
    );
    recorder.recordEvent("click", WINDOW_B, { __elementAnchor: { name: "Save" } }, BOUNDS);
    const recording = recorder.stopRecording("x", "macros")!;
    expect(recording.windows).toEqual([
      {
        recordedId: WINDOW_A,
        titleSnapshot: "Form",
        processSnapshot: "form.exe",
        role: "tracked",
        anchor: {
          locationId: "loc-form",
          fingerprint: "form.exe|form",
          programId: "prog-form",
          programName: "Form",
          boundsHint: { width: 400, height: 200 },
          confidenceAtRecord: "high",
        },
      },
      {
        recordedId: WINDOW_B,
        titleSnapshot: "Editor",
        processSnapshot: "editor.exe",
        role: "tracked",
        anchor: { fingerprint: "editor.exe|editor", confidenceAtRecord: "low" },
      },
      { recordedId: "win_5", titleSnapshot: "", processSnapshot: "", role: "tracked" },
    ]);
    expect(taught).toEqual([
      {
        locationId: "loc-form",
        elements: [{ automationId: "ok", name: "OK", controlType: undefined, frameworkId: "Win32" }],
      },
    ]);
    // The fingerprint road finds a known location when the native id has none.
    byFingerprint["editor.exe|editor"] = { location: location("loc-ed", "editor.exe|editor"), confidence: "medium" };
    recorder.startRecording([WINDOW_B], "macros");
    const again = recorder.stopRecording("y", "macros")!;
    expect(again.windows[0].anchor).toMatchObject({ locationId: "loc-ed", confidenceAtRecord: "medium" });
  });
});
