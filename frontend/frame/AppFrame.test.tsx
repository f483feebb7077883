// @vitest-environment jsdom
import { fakeDownloads } from "../testing/fakeDownloads";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../common/clock";
import { builtArea } from "../common/lazyArea";
import { SystemLogService } from "../log/systemLogService";
import { NotificationCenterService } from "../log/notificationCenterService";
import { SettingsService } from "../settings/settingsService";
import { MemoryStorage } from "../testing/fakeNative";
import { fakeDialog } from "../testing/fakeSettingsDialog";
import { AUTO_APPROVE_STORAGE_KEY } from "../missions/views/define/autoApprove";
import { AppFrame } from "./AppFrame";
import { FrameLayout } from "./frameLayout";
import { LazyMacrosView, LazyMissionPanelsTab, LazyWorldModelView } from "./lazyRegions";
import { LazyTailorPanel } from "../tailor/views/LazyTailorPanel";
import type { FrameServices } from "./frameServices";
import { runStartupWiring } from "./startupWiring";
import { desktopViewsFixture } from "../testing/desktopViewsFixture";
import { fakeEngine, samplePlan } from "../testing/fakeWorkflowEngine";
import { environmentReconcileHook, type WorkspacePaletteSource } from "../workspaces/workspaceWiring";
import { macrosViewFixture } from "../testing/macrosViewFixture";
import { fakeBridgeHost } from "../testing/bridgeFixtures";
import { AgentApprovalQueue } from "../bridge/agentApprovalQueue";
import { ONBOARDING_STEPS } from "../onboarding/onboardingSteps";
import { MissionHistoryService } from "../missions/records/missionHistoryService";
import type { MissionPanelServices } from "../missions/views/missionPanelServices";
import { fakeDesktopWindows } from "../testing/fakeDesktopWindows";
import { hostPlan, scheduleFixture } from "../testing/scheduleFixture";
import type { MissionLibraryServices } from "../missions/views/missionLibraryServices";
import { ScheduleEntrySeam } from "../missions/views/scheduleEntrySeam";
import { panelKit } from "../tailor/views/panel.testkit";
import type { TailorFrameServices } from "./frameServices";
import { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";

// The frame's World Model opens on the map, as in a page without WebGL 2, unless a test asks for the 3D
// field, which stands in for the renderer here.
const webGl = vi.hoisted(() => ({ available: false }));
vi.mock("../worldModel/views/webGl", () => ({ webGl2Available: () => webGl.available }));
vi.mock("../worldModel/views/WorldMatrixCanvas", () => ({ default: () => <div data-world-canvas /> }));
import { setLogReporter } from "../common/logSink";

function fakeServices(overrides: Partial<FrameServices> = {}): FrameServices {
  const storage = new MemoryStorage();
  const settings = new SettingsService({
    isShell: () => false,
    openStore: () => Promise.reject(new Error("no shell")),
    vault: { getAll: () => Promise.reject(new Error("no shell")), set: vi.fn(), delete: vi.fn() },
    storage: () => storage,
  });
  const now = () => 1_700_000_000_000;
  const dialog = fakeDialog({}, { storage });
  // The welcome card was closed: these tests look at the frame under it.
  storage.setItem("corvanthe_halyx_onboarding_v1", JSON.stringify({ welcomeSeen: true }));
  return {
    settings,
    systemLog: new SystemLogService({
      storage: () => storage,
      timers: browserTimers,
      now,
      secrets: () => [],
      isShell: () => true,
      captureTarget: () => undefined,
    }),
    notifications: new NotificationCenterService({
      storage: () => storage,
      timers: browserTimers,
      now,
      os: { pageHidden: () => false, permitted: () => false, show: () => {} },
    }),
    layout: new FrameLayout(),
    timers: browserTimers,
    storage: () => storage,
    shell: { isShell: () => true, version: () => Promise.resolve("1.2.3") },
    startWiring: vi.fn(async () => ({ ran: [], skipped: [], teardown: () => {} })),
    now,
    runtimeStatus: dialog.runtimeStatus,
    hasWebGpu: () => false,
    localModelUnavailable: () => null,
    settingsDialog: { services: dialog.services, sections: dialog.sections },
    onboarding: dialog.onboarding,
    updates: dialog.updates,
    ...overrides,
  };
}

// Mounting settles the header's version read, so no update lands outside act.
// The regions these tests open are loaded once up front, so each test sees them at once under its fake timers.
beforeAll(() =>
  Promise.all([
    LazyMacrosView.preload(),
    LazyMissionPanelsTab.preload(),
    // The dialog's own sections are made once for the page, so one preload serves every test's dialog.
    fakeDialog().sections.preload(),
  ]),
);

async function mount(services: FrameServices) {
  let result: ReturnType<typeof render> | undefined;
  await act(async () => {
    result = render(<AppFrame services={services} />);
  });
  return result!;
}

// Frames too: the guidance layer redraws on the next frame after a page change, inside act.
beforeEach(() =>
  vi.useFakeTimers({
    toFake: [
      "setTimeout",
      "clearTimeout",
      "setInterval",
      "clearInterval",
      "Date",
      "requestAnimationFrame",
      "cancelAnimationFrame",
    ],
  }),
);
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("application frame", () => {
  it("shows the regions with six tabs, the shell's answer, and runs the wiring once per mount", async () => {
    const services = fakeServices();
    await mount(services);
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual([
      "Define",
      "Schedule",
      "History",
      "Macros",
      "Skills",
      "Insights",
    ]);
    expect(document.querySelector("#shell-probe-answer")?.textContent).toBe("Native answer: v1.2.3");
    expect(screen.getByText("system.log")).toBeTruthy();
    expect(services.startWiring).toHaveBeenCalledTimes(1);
  });

  it("fades the splash out 750 ms after it ends", async () => {
    const { container } = await mount(fakeServices());
    fireEvent.click(screen.getByRole("button", { name: /Loading screen/ }));
    expect(container.querySelector("[data-ready=splash] .splash-fading")).not.toBeNull();
    // The frame's first views load their records; that settles inside act as well.
    await act(async () => void vi.advanceTimersByTime(750));
    expect(container.querySelector("[data-ready=ready]")).not.toBeNull();
  });

  it("opens settings on API Keys and the palette with Ctrl+K, whose entry switches the tab", async () => {
    await mount(fakeServices());
    fireEvent.click(document.querySelector("#open-settings")!);
    expect(screen.getByRole("tab", { name: "API Keys" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("tab", { name: "System Logs" }));
    expect(document.querySelector("#system-logs")).not.toBeNull();
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    expect(document.querySelector("#system-logs")).toBeNull();
    fireEvent.click(screen.getByText("Go to Insights"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("tab", { name: "Insights" }).getAttribute("aria-selected")).toBe("true");
  });

  it("a replayed tour closes the open overlay and shows the Define tab", async () => {
    await mount(fakeServices());
    fireEvent.click(screen.getByRole("tab", { name: "Skills" }));
    fireEvent.click(document.querySelector("#open-settings")!);
    expect(document.querySelector("#settings-dialog")).not.toBeNull();
    act(() => void window.dispatchEvent(new Event("corvanthe-halyx:onboarding-replay")));
    expect(document.querySelector("#settings-dialog")).toBeNull();
    expect(screen.getByRole("tab", { name: "Define" }).getAttribute("aria-selected")).toBe("true");
  });

  it("keeps the auto-approve toggle in storage", async () => {
    const services = fakeServices();
    await mount(services);
    fireEvent.click(document.querySelector("#auto-approve")!);
    expect(services.storage()?.getItem(AUTO_APPROVE_STORAGE_KEY)).toBe("true");
  });

  it("with Auto approve on, a command pause keeps waiting while a phase gate passes", async () => {
    const fake = fakeEngine({
      status: "approval_needed",
      plan: samplePlan(),
      pauseKind: "shell_command",
      pendingCommand: { stepId: "step_shell", action: "shell", command: "echo done" },
    });
    await mount(fakeServices({ engine: fake.engine }));
    fireEvent.click(document.querySelector("#auto-approve")!);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(screen.getByRole("alertdialog", { name: "Run this command?" }).textContent).toContain("echo done");
    expect(fake.engine.approve).not.toHaveBeenCalled();
    act(() => fake.set({ pauseKind: "phase_gate", pendingCommand: undefined, currentPhaseIndex: 1 }));
    await act(async () => vi.advanceTimersByTime(250));
    expect(fake.engine.approve).toHaveBeenCalledTimes(1);
  });

  it("lists the native windows in Desktop Control and tracks and stops one", async () => {
    const { services: desktopViews, desktop, script } = desktopViewsFixture();
    await desktop.refreshNativeWindows();
    await mount(fakeServices({ desktopViews }));
    const row = document.querySelector('[data-window-id="native_101"]') as HTMLElement;
    expect(row.textContent).toContain("Untitled - Editor");
    expect(row.textContent).toContain("editor.exe");
    fireEvent.click(within(row).getByRole("checkbox"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Track" })));
    expect(desktop.getHostSessionsSync().map((s) => s.target_window_id)).toEqual(["native_101"]);
    const session = document.querySelector('[data-session-window="native_101"]') as HTMLElement;
    fireEvent.click(within(session).getByRole("button", { name: "Stop" }));
    expect(desktop.getHostSessionsSync()).toEqual([]);
    expect(document.querySelector('[data-session-window="native_101"]')).toBeNull();
    script.listError = "list_native_windows failed";
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Refresh" })));
    expect(screen.getByText("list_native_windows failed")).toBeTruthy();
  });

  it("shows each empty region in its own words", async () => {
    const { container } = await mount(fakeServices());
    for (const text of ["No windows listed", "No window selected", "No plan loaded"])
      expect(screen.getByText(text)).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Skills" }));
    expect(screen.getByText("No skills saved")).toBeTruthy();
    expect(container.textContent).not.toMatch(/not (available|built) yet|arrives with/i);
  });
});

describe("the frame and the workspaces", () => {
  function fakeWorkspaces(startFails = false) {
    const listeners = new Set<() => void>();
    let records = [
      { environmentId: "env_a", name: "Research", state: "stopped" as string },
      { environmentId: "env_b", name: "Mail", state: "ready" as string },
    ];
    const source = {
      list: () => records,
      subscribe: (listener: () => void) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      start: vi.fn(async (id: string) => {
        if (startFails) throw new Error("environment_start_failed: no browser");
        records = records.map((r) => (r.environmentId === id ? { ...r, state: "ready" } : r));
        for (const listener of listeners) listener();
      }),
      stop: vi.fn(async () => undefined),
      setActiveTarget: vi.fn(),
    };
    return source as typeof source & WorkspacePaletteSource;
  }

  const openPalette = () => fireEvent.keyDown(window, { key: "k", ctrlKey: true });
  // The palette lists its first 12 rows until a query narrows it.
  const findInPalette = (title: string) =>
    fireEvent.change(screen.getByLabelText("Search commands"), { target: { value: title } });

  it("runs the reconcile hook at start-up and stops the health monitor on teardown", async () => {
    const stopMonitor = vi.fn();
    const environment = { reconcileAll: vi.fn(async () => undefined), startHealthMonitor: vi.fn(() => stopMonitor) };
    const services = fakeServices({
      startWiring: () => runStartupWiring({ environmentReconcile: environmentReconcileHook(environment) }),
    });
    const { unmount } = await mount(services);
    expect(environment.reconcileAll).toHaveBeenCalledTimes(1);
    expect(environment.startHealthMonitor).toHaveBeenCalledTimes(1);
    unmount();
    await act(async () => {});
    expect(stopMonitor).toHaveBeenCalledTimes(1);
  });

  it("starts the monitor even when reconcile fails", async () => {
    const environment = {
      reconcileAll: vi.fn(() => Promise.reject(new Error("storage gone"))),
      startHealthMonitor: vi.fn(() => () => {}),
    };
    await environmentReconcileHook(environment)();
    expect(environment.startHealthMonitor).toHaveBeenCalledTimes(1);
  });

  it("lists the workspaces in the palette; Start and Stop call the service, and the entry follows the state", async () => {
    const workspaces = fakeWorkspaces();
    await mount(fakeServices({ workspaces }));
    openPalette();
    findInPalette("Start workspace: Research");
    await act(async () => {
      fireEvent.click(screen.getByText("Start workspace: Research"));
    });
    expect(workspaces.start).toHaveBeenCalledWith("env_a");
    openPalette();
    findInPalette("Stop workspace: Research");
    fireEvent.click(screen.getByText("Stop workspace: Research"));
    expect(workspaces.stop).toHaveBeenCalledWith("env_a");
    openPalette();
    findInPalette("Run missions in workspace: Mail");
    fireEvent.click(screen.getByText("Run missions in workspace: Mail"));
    expect(workspaces.setActiveTarget).toHaveBeenLastCalledWith({ kind: "environment", environmentId: "env_b" });
    openPalette();
    findInPalette("Run missions on My Desktop");
    fireEvent.click(screen.getByText("Run missions on My Desktop"));
    expect(workspaces.setActiveTarget).toHaveBeenLastCalledWith({ kind: "host" });
  });

  it("swallows a failed start", async () => {
    const workspaces = fakeWorkspaces(true);
    await mount(fakeServices({ workspaces }));
    openPalette();
    findInPalette("Start workspace: Research");
    await act(async () => {
      fireEvent.click(screen.getByText("Start workspace: Research"));
    });
    expect(workspaces.start).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the Macros tab", () => {
  it("shows its empty state without the macro services", async () => {
    await mount(fakeServices());
    fireEvent.click(screen.getByRole("tab", { name: "Macros" }));
    expect(screen.getByText("No macros recorded")).toBeTruthy();
  });

  it("shows the library in the tab and opens it as the larger modal", async () => {
    const { services: macros } = macrosViewFixture();
    await mount(fakeServices({ macros }));
    fireEvent.click(screen.getByRole("tab", { name: "Macros" }));
    expect(screen.getByRole("heading", { name: "Macro library 0 / 50" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Open larger" }));
    const modal = screen.getByRole("dialog", { name: "Macro library" });
    expect(within(modal).getByRole("heading", { name: "Macro library 0 / 50" })).toBeTruthy();
    expect(within(modal).queryByRole("button", { name: "Open larger" })).toBeNull();
  });
});

describe("a region that stops", () => {
  afterEach(() => setLogReporter(null));

  it("shows its line and Reload panel in its place, leaves the other regions working, and mounts again on Reload", async () => {
    const reports: string[][] = [];
    setLogReporter((level, source, message) => void reports.push([level, source, message]));
    const { services: macros } = macrosViewFixture();
    let broken = true;
    const snapshot = macros.storage.getSnapshot;
    vi.spyOn(macros.storage, "getSnapshot").mockImplementation(() => {
      if (broken) throw new TypeError("(recording.tags ?? []).map is not a function");
      return snapshot();
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await mount(fakeServices({ macros }));
    fireEvent.click(screen.getByRole("tab", { name: "Macros" }));
    const stopped = screen.getByRole("alert");
    expect(stopped.textContent).toBe(
      "This panel stopped: some of the data it shows is not in the form it expects." + "Reload panel",
    );
    expect(reports).toEqual([
      ["error", "frame.Loading macros", "This panel stopped: (recording.tags ?? []).map is not a function"],
    ]);
    // The rest of the frame answers: the header opens settings, the sidebar switches tabs.
    fireEvent.click(document.querySelector("#open-settings")!);
    expect(screen.getByRole("tab", { name: "API Keys" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByRole("tab", { name: "History" }));
    expect(screen.getByRole("tab", { name: "History" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Macros" }));
    broken = false;
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Reload panel" }));
    expect(screen.getByRole("heading", { name: "Macro library 0 / 50" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("the Agent Bridge in the frame", () => {
  it("shows the chip in place of the Agents button while enabled, and the approval dialog over the splash", async () => {
    const host = fakeBridgeHost({ enabled: false });
    const approvals = new AgentApprovalQueue({ now: () => Date.now(), timers: browserTimers });
    await mount(fakeServices({ agentBridge: { host, approvals } }));
    expect(document.querySelector('[data-ready="splash"]')).not.toBeNull();
    screen.getByTitle("Agent Bridge");
    act(() => host.set({ enabled: true }));
    expect(screen.queryByTitle("Agent Bridge")).toBeNull();
    screen.getByTitle("Agent Bridge on — 0 active agent(s)");

    act(
      () =>
        void approvals.request(
          { kind: "action", agentName: "Scout", summary: "send", details: [], categories: [] },
          60_000,
        ),
    );
    const dialog = screen.getByRole("alertdialog", { name: "An agent wants to do something consequential" });
    // Later in the document than the splash at a higher layer, so nothing covers it.
    const splash = document.querySelector(".splash-root")!;
    expect(splash.compareDocumentPosition(dialog) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(dialog.parentElement?.className).toContain("z-[200]");
  });
});

describe("guidance in the frame: every step can be chosen", () => {
  const ONBOARDING_KEY = "corvanthe_halyx_onboarding_v1";

  function world() {
    return new DesktopWorldModelService({
      isShell: () => false,
      openStore: () => Promise.reject(new Error("no store")),
      storage: () => undefined,
      clock: { now: () => 1_700_000_000_000 },
      timers: browserTimers,
    });
  }

  function schedulePanels(): Partial<FrameServices> {
    const none = { subscribe: () => () => undefined };
    const history = new MissionHistoryService({
      storage: () => new MemoryStorage(),
      now: () => 1_000,
      random: Math.random,
    });
    history.recordPlan(hostPlan());
    const library = {
      history,
      recordings: { ...none, loadAll: () => [] },
      skills: { ...none, list: () => [] },
      routines: { ...none, list: () => [] },
    } as unknown as MissionLibraryServices;
    const panels = {
      schedule: {
        scheduler: scheduleFixture().service,
        watchState: { getLastValue: () => null, getLastSeenAt: () => undefined, getLastChange: () => undefined },
        buildReadinessManifest: () => ({ schema_version: 1, captured_at: 0, requirements: [] }),
        worldLoaded: async () => undefined,
        desktop: fakeDesktopWindows(),
        timezone: () => "UTC",
      },
      saveFile: fakeDownloads().save,
      now: () => 1_000,
      timers: { setTimeout: () => 0, clearTimeout: () => undefined },
    } as unknown as MissionPanelServices;
    return { library, panels, scheduleEntry: new ScheduleEntrySeam() };
  }

  const clickTab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));
  const openSettingsOn = (tab: string) => () => {
    fireEvent.click(document.querySelector("#open-settings")!);
    clickTab(tab);
  };
  const plan = samplePlan();
  const gate = { status: "approval_needed" as const, plan, pauseKind: "phase_gate" as const };

  // Each step, and a state of the frame in which it is the one shown once every other step is done.
  const STATES: [string, string, () => Partial<FrameServices>, (services: FrameServices) => unknown][] = [
    [
      "track-window",
      "Desktop Control lists the windows",
      () => ({ desktopViews: desktopViewsFixture().services }),
      () => {},
    ],
    ["define-goal", "the Define tab", () => ({}), () => {}],
    ["review-plan", "a plan is loaded", () => ({ engine: fakeEngine({ plan }).engine }), () => {}],
    ["approval-gate", "the run waits at a gate", () => ({ engine: fakeEngine(gate).engine }), () => {}],
    ["run-mission", "a plan is ready to start", () => ({ engine: fakeEngine({ plan }).engine }), () => {}],
    ["workspace-artifacts", "the History tab in the sidebar", () => ({}), () => {}],
    ["tailor-drop", "the header's Tailor button", () => ({}), () => {}],
    ["schedule-tab", "the Schedule tab is open", schedulePanels, () => clickTab("Schedule")],
    [
      "macros-tab",
      "the Macros tab is open",
      () => ({ macros: macrosViewFixture().services }),
      () => clickTab("Macros"),
    ],
    ["settings-api-keys", "settings on API Keys", () => ({}), openSettingsOn("API Keys")],
    ["settings-model-routing", "settings on Model Routing", () => ({}), openSettingsOn("Model Routing")],
    ["settings-guidance", "settings on Guidance", () => ({}), openSettingsOn("Guidance")],
    ["settings-system-logs", "settings on System Logs", () => ({}), openSettingsOn("System Logs")],
    [
      "world-model-opened",
      "the World Model is open",
      () => ({ world: world() }),
      (s) => act(() => s.layout.open({ kind: "library" })),
    ],
    [
      "world-model-3d-controls",
      "the World Model shows the 3D field",
      () => ((webGl.available = true), { world: world() }),
      (s) => act(() => s.layout.open({ kind: "library" })),
    ],
    [
      "world-model-rings",
      "the World Model is open",
      () => ({ world: world() }),
      (s) => act(() => s.layout.open({ kind: "library" })),
    ],
    [
      "world-model-detail",
      "the World Model is open",
      () => ({ world: world() }),
      (s) => act(() => s.layout.open({ kind: "library" })),
    ],
    [
      "tailor-opened",
      "the Tailor panel is open",
      () => ({ tailor: { panel: tailorPanelArea } as unknown as TailorFrameServices }),
      (s) => act(() => s.layout.open({ kind: "tailor" })),
    ],
    ["settings-entry", "the frame at rest", () => ({}), () => {}],
  ];

  const tailorPanelArea = builtArea(panelKit().services);
  beforeAll(() => Promise.all([LazyWorldModelView.preload(), LazyTailorPanel.preload(tailorPanelArea)]));
  afterEach(() => void (webGl.available = false));

  const shownStep = () => document.querySelector("#onboarding-coachmark")?.getAttribute("data-step");
  // Lazy views load (the first time slowly) and the layer looks again on the next frame.
  async function settle(done: () => boolean) {
    for (let i = 0; i < 100 && !done(); i += 1) {
      await act(async () => void (await vi.advanceTimersByTimeAsync(50)));
      await act(() => new Promise((resolve) => setImmediate(resolve)));
    }
  }

  it("lists each of the 19 steps once", () => {
    expect(STATES.map(([id]) => id).sort()).toEqual(ONBOARDING_STEPS.map((step) => step.id).sort());
  });

  it.each(STATES)("%s shows when %s", async (id, _state, extra, enter) => {
    const services = fakeServices(extra());
    const others = Object.fromEntries(
      ONBOARDING_STEPS.filter((step) => step.id !== id).map((step) => [step.id, { status: "completed", at: "" }]),
    );
    services.storage()!.setItem(ONBOARDING_KEY, JSON.stringify({ welcomeSeen: true, steps: others }));
    await mount(services);
    fireEvent.click(screen.getByRole("button", { name: /Loading screen/ }));
    await act(async () => void vi.advanceTimersByTime(750));
    enter(services);
    await settle(() => shownStep() === id);
    expect(shownStep()).toBe(id);
  });

  it("the camera's tip never shows where the World Model cannot draw the 3D field", async () => {
    const services = fakeServices({ world: world() });
    const others = Object.fromEntries(
      ONBOARDING_STEPS.filter((step) => !step.id.startsWith("world-model-3d")).map((s) => [
        s.id,
        { status: "completed", at: "" },
      ]),
    );
    services.storage()!.setItem(ONBOARDING_KEY, JSON.stringify({ welcomeSeen: true, steps: others }));
    await mount(services);
    fireEvent.click(screen.getByRole("button", { name: /Loading screen/ }));
    await act(async () => void vi.advanceTimersByTime(750));
    act(() => services.layout.open({ kind: "library" }));
    await settle(() => document.querySelector('[data-onboarding="world-model-modal"]') !== null);
    await settle(() => false);
    expect(document.querySelector("#onboarding-coachmark")).toBeNull();
  });
});
