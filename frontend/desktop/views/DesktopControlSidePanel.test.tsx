// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  desktopViewsFixture,
  fakeCaptureStream,
  type DesktopViewsFixtureOptions,
} from "../../testing/desktopViewsFixture";
import { DesktopControlSidePanel } from "./DesktopControlSidePanel";
import { RECENT_WINDOWS_KEY, parseRecentWindows } from "./sidePanelModel";

const flush = () => act(async () => vi.advanceTimersByTimeAsync(200));

let visibility: DocumentVisibilityState = "visible";
beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function mount(options: DesktopViewsFixtureOptions = {}) {
  const fixture = desktopViewsFixture(options);
  const view = render(<DesktopControlSidePanel services={fixture.services} />);
  await flush();
  return { ...fixture, view };
}

const rowOf = (id: string) => document.querySelector(`[data-window-id="${id}"]`) as HTMLElement;
const sessionOf = (id: string) => document.querySelector(`[data-session-window="${id}"]`) as HTMLElement;
const listCalls = (invoke: { mock: { calls: unknown[][] } }) =>
  invoke.mock.calls.filter(([cmd]) => cmd === "list_native_windows").length;

async function track(...ids: string[]) {
  for (const id of ids) fireEvent.click(within(rowOf(id)).getByRole("checkbox"));
  fireEvent.click(screen.getByRole("button", { name: "Track" }));
  await flush();
}

const REFUSAL = "Screen sharing is not available here: there is no screen or window to share";

describe("Desktop Control side panel: tracking", () => {
  it("tracking one window asks the picker in the click, before tracking and focus, and shows a refusal plainly", async () => {
    const asked: { sessions: number; focused: number }[] = [];
    let fixture: Awaited<ReturnType<typeof mount>> | undefined;
    fixture = await mount({
      pick: () => {
        asked.push({
          sessions: fixture!.desktop.getHostSessionsSync().length,
          focused: fixture!.script.focused.length,
        });
        return Promise.reject(Object.assign(new Error("Invalid constraint"), { name: "NotFoundError" }));
      },
    });
    const { desktop, script, storage } = fixture;
    fireEvent.click(within(rowOf("native_101")).getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "Track" }));
    // Asked inside the click itself, with nothing tracked or focused yet; the hint shows while it is open.
    expect(asked).toEqual([{ sessions: 0, focused: 0 }]);
    expect(
      screen.getByText(/Mirror opens automatically — in the share dialog, pick the window you just tracked\./),
    ).toBeTruthy();
    await flush();
    expect(desktop.getHostSessionsSync().map((s) => s.target_window_id)).toEqual(["native_101"]);
    expect(script.focused).toEqual([101]); // brought to the front after the picker was asked for
    // The refusal takes the hint's place: no dialog is coming.
    expect(screen.queryByText(/Mirror opens automatically/)).toBeNull();
    expect(screen.getByText(REFUSAL)).toBeTruthy();
    expect(screen.queryByText(/Invalid constraint/)).toBeNull();
    expect(parseRecentWindows(storage.getItem(RECENT_WINDOWS_KEY)).map((e) => e.window_id)).toEqual(["native_101"]);
    expect(within(rowOf("native_101")).getByText("TRACKED")).toBeTruthy();
  });

  it.each([
    ["its tracking succeeds, the stream becomes the mirror", 0, { mirrored: true, stopped: false }],
    ["its tracking fails, the stream is stopped", 8, { mirrored: false, stopped: true }],
  ])("a stream picked for a window: when %s", async (_case, alreadyTracked, expected) => {
    const windows = Array.from({ length: 9 }, (_, i) => ({
      hwnd: 200 + i,
      title: `Window ${i}`,
      processName: "a.exe",
    }));
    let stopped = false;
    const stream = { ...fakeCaptureStream(), stop: () => void (stopped = true) };
    const { desktop } = await mount({ windows, pick: async () => stream });
    for (const w of windows.slice(0, alreadyTracked))
      await act(async () => void (await desktop.startSession(`native_${w.hwnd}`)));
    await track("native_208");
    expect({ mirrored: desktop.hasMirrorCapture("native_208"), stopped }).toEqual(expected);
  });

  it("tracking two windows starts two sessions and two recent entries, without a picker", async () => {
    const { desktop, script, storage, view } = await mount();
    await track("native_101", "native_102");
    expect(
      desktop
        .getHostSessionsSync()
        .map((s) => s.target_window_id)
        .sort(),
    ).toEqual(["native_101", "native_102"]);
    expect(screen.queryByText(/Mirror opens automatically/)).toBeNull();
    expect(script.focused).toEqual([]);
    const recent = parseRecentWindows(storage.getItem(RECENT_WINDOWS_KEY));
    expect(recent.map((e) => e.window_id).sort()).toEqual(["native_101", "native_102"]);
    // After a reload with nothing tracked, the recent windows carry their badge and lead the list.
    view.unmount();
    const reloaded = desktopViewsFixture();
    reloaded.storage.setItem(RECENT_WINDOWS_KEY, storage.getItem(RECENT_WINDOWS_KEY)!);
    render(<DesktopControlSidePanel services={reloaded.services} />);
    await flush();
    const ids = [...document.querySelectorAll("[data-window-id]")].map((e) => e.getAttribute("data-window-id"));
    expect(ids.slice(0, 2).sort()).toEqual(["native_101", "native_102"]);
    for (const id of ["native_101", "native_102"]) expect(within(rowOf(id)).getByText("Recent")).toBeTruthy();
    expect(within(rowOf("native_103")).queryByText("Recent")).toBeNull();
  });

  it("a row's own Track tracks that window alone and keeps the other selections; its Stop ends the session", async () => {
    const { desktop } = await mount();
    fireEvent.click(within(rowOf("native_102")).getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "Track Untitled - Editor" }));
    await flush();
    expect(desktop.getHostSessionsSync().map((s) => s.target_window_id)).toEqual(["native_101"]);
    expect(screen.getByText(REFUSAL)).toBeTruthy();
    expect((within(rowOf("native_102")).getByRole("checkbox") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Stop Untitled - Editor" }));
    expect(desktop.getHostSessionsSync()).toEqual([]);
    expect(screen.getByRole("button", { name: "Track Untitled - Editor" })).toBeTruthy();
  });

  it("one refused window does not stop the others: the ninth of nine shows the session cap", async () => {
    const windows = Array.from({ length: 9 }, (_, i) => ({
      hwnd: 200 + i,
      title: `Window ${i}`,
      processName: "app.exe",
    }));
    const { desktop } = await mount({ windows });
    await track(...windows.map((w) => `native_${w.hwnd}`));
    expect(desktop.getHostSessionsSync()).toHaveLength(8);
    expect(screen.getByText(/Maximum concurrent sessions \(8\) reached\./)).toBeTruthy();
  });

  it("marks windows used before as Recent, and lists only tracked and selected ones without All OS", async () => {
    const first = desktopViewsFixture();
    first.storage.setItem(
      RECENT_WINDOWS_KEY,
      JSON.stringify([
        { window_id: "native_103", title: "Task Manager", process_name: "Taskmgr.exe", last_used_at: 5 },
      ]),
    );
    await first.desktop.refreshNativeWindows();
    render(<DesktopControlSidePanel services={first.services} />);
    await flush();
    const ids = [...document.querySelectorAll("[data-window-id]")].map((e) => e.getAttribute("data-window-id"));
    expect(ids).toEqual(["native_103", "native_102", "native_101"]); // recent, then browser, then app
    expect(within(rowOf("native_103")).getByText("Recent")).toBeTruthy();
    expect(within(rowOf("native_101")).queryByText("Recent")).toBeNull();
    fireEvent.click(within(rowOf("native_102")).getByRole("checkbox"));
    fireEvent.click(screen.getByRole("checkbox", { name: /All OS/ }));
    expect([...document.querySelectorAll("[data-window-id]")].map((e) => e.getAttribute("data-window-id"))).toEqual([
      "native_102",
    ]);
  });
});

describe("Desktop Control side panel: sessions", () => {
  it("Focus, Mirror, Stop mirror, stop and STOP ALL act on the sessions", async () => {
    const { desktop, script, invoke } = await mount({ pick: async () => fakeCaptureStream() });
    await track("native_101", "native_102");
    const row = () => sessionOf("native_101");
    fireEvent.click(within(row()).getByRole("button", { name: "Focus" }));
    await flush();
    expect(script.focused).toEqual([101]);
    fireEvent.click(within(row()).getByRole("button", { name: "Mirror" }));
    await flush();
    expect(
      screen.getByText(
        "Window was focused first — in the picker, choose that same window. Preview video shows on this session.",
      ),
    ).toBeTruthy();
    expect(desktop.hasMirrorCapture("native_101")).toBe(true);
    fireEvent.click(within(row()).getByRole("button", { name: "Stop mirror" }));
    expect(desktop.hasMirrorCapture("native_101")).toBe(false);
    expect(within(row()).getByRole("button", { name: "Mirror" })).toBeTruthy();
    fireEvent.click(within(row()).getByRole("button", { name: "Stop" }));
    expect(desktop.getHostSessionsSync().map((s) => s.target_window_id)).toEqual(["native_102"]);
    fireEvent.click(screen.getByRole("button", { name: "STOP ALL" }));
    expect(desktop.getHostSessionsSync()).toEqual([]);
    expect(screen.getByText("No windows tracked.")).toBeTruthy();
    expect(invoke).toHaveBeenCalledWith("focus_native_window", { hwnd: 101 });
  });

  it("Mirror without a capture source shows the plain refusal; Capture too", async () => {
    const { desktop } = await mount();
    await act(async () => void (await desktop.startSession("native_102")));
    fireEvent.click(within(sessionOf("native_102")).getByRole("button", { name: "Mirror" }));
    await flush();
    expect(screen.getByText(REFUSAL)).toBeTruthy();
    expect(desktop.hasMirrorCapture("native_102")).toBe(false);
    cleanup();
    const second = await mount();
    fireEvent.click(screen.getByRole("button", { name: "Capture" }));
    await flush();
    expect(screen.getByText(REFUSAL)).toBeTruthy();
    expect(second.desktop.getVirtualWindows().filter((w) => w.id.startsWith("win_"))).toEqual([]);
  });

  it("a screen-capture session says its preview is the shared surface and offers no mirror", async () => {
    const { desktop } = await mount({ pick: async () => fakeCaptureStream() });
    fireEvent.click(screen.getByRole("button", { name: "Capture" }));
    await flush();
    const shared = desktop.getVirtualWindows().find((w) => w.id.startsWith("win_"))!;
    await act(async () => void (await desktop.startSession(shared.id)));
    const row = sessionOf(shared.id);
    expect(row.textContent).toContain("This session uses screen capture — preview is already the shared surface.");
    expect(within(row).queryByRole("button", { name: "Mirror" })).toBeNull();
  });
});

describe("Desktop Control side panel: refresh", () => {
  it.each([
    ["the count", undefined, "Listed 3 window(s)."],
    ["none", [], "No windows listed — try restoring minimized apps."],
  ])("a manual Refresh reports %s", async (_name, windows, text) => {
    await mount({ windows });
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await flush();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("refreshes on open, every 20 s while visible, and on becoming visible again", async () => {
    const { invoke } = await mount();
    expect(listCalls(invoke)).toBe(1);
    await act(async () => vi.advanceTimersByTimeAsync(20000));
    expect(listCalls(invoke)).toBe(2);
    visibility = "hidden";
    await act(async () => vi.advanceTimersByTimeAsync(40000));
    expect(listCalls(invoke)).toBe(2);
    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    await flush();
    expect(listCalls(invoke)).toBe(3);
    cleanup();
    await act(async () => vi.advanceTimersByTimeAsync(60000));
    expect(listCalls(invoke)).toBe(3);
  });
});

describe("Desktop Control side panel: the DevTools browser", () => {
  it("marks browser rows CDP while the port lists targets, and not after", async () => {
    const fixture = desktopViewsFixture();
    fixture.debug.targets = [{ id: "page_1", type: "page" }];
    render(<DesktopControlSidePanel services={fixture.services} />);
    await flush();
    expect(fixture.debug.listTargets).toHaveBeenCalledWith(9222);
    expect(within(rowOf("native_102")).getByText("CDP")).toBeTruthy();
    expect(within(rowOf("native_101")).queryByText("CDP")).toBeNull();
    fixture.debug.targets = [];
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await flush();
    expect(within(rowOf("native_102")).queryByText("CDP")).toBeNull();
  });

  it("Launch debug browser runs the interpreter with the exact arguments and checks again 1500 ms later", async () => {
    const { debug } = await mount();
    const before = debug.listTargets.mock.calls.length;
    fireEvent.click(screen.getByRole("button", { name: "Launch debug browser" }));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(debug.execute).toHaveBeenCalledWith([
      "/c",
      "start",
      "",
      "chrome",
      "--remote-debugging-port=9222",
      "--user-data-dir=%LOCALAPPDATA%\\CorvantheHalyx\\cdp-profile",
    ]);
    debug.targets = [{ id: "page_1" }];
    await act(async () => vi.advanceTimersByTimeAsync(1499));
    expect(debug.listTargets.mock.calls.length).toBe(before);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(debug.listTargets.mock.calls.length).toBe(before + 1);
    expect(screen.getByText("A debug browser answers on port 9222.")).toBeTruthy();
  });

  it.each([
    ["a thrown error's message", () => Promise.reject(new Error("Access denied")), "Access denied"],
    ["the interpreter's error output", async () => ({ code: 1, stdout: "", stderr: "not found\r\n" }), "not found"],
    ["the fixed text without one", async () => ({ code: 1, stdout: "", stderr: "" }), "Failed to launch debug browser"],
  ])("a failed launch shows %s", async (_name, execute, text) => {
    const { debug } = await mount();
    debug.execute.mockImplementation(execute as never);
    fireEvent.click(screen.getByRole("button", { name: "Launch debug browser" }));
    await flush();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("offers no DevTools browser while automation through it is off", async () => {
    const fixture = desktopViewsFixture();
    fixture.debug.enabled = false;
    render(<DesktopControlSidePanel services={fixture.services} />);
    await flush();
    expect(screen.queryByRole("button", { name: "Launch debug browser" })).toBeNull();
    expect(fixture.debug.listTargets).not.toHaveBeenCalled();
  });
});
