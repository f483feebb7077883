// @vitest-environment jsdom
// The Workspaces panel, the mode switch and the page preview over the real environment and file
// services, with a scripted browser driver and in-memory storage and files.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import { createGrant } from "../bridgeAccess";
import {
  type EnvironmentDriver,
  EnvironmentDriverRegistry,
  type HostProbe,
  type RecoveryResult,
  type RuntimeSession,
} from "../environmentDrivers";
import type { EnvironmentRecord, RuntimeProbe } from "../environmentRecord";
import { HalyxEnvironmentService } from "../environmentService";
import { BROWSER_CLOSED_WITH_APP } from "../environmentRuntime";
import { MemoryWorkspaceFileStore } from "../workspaceFiles";
import { WorkspaceFileService } from "../workspaceFileService";
import { ExecutionModePanel } from "./ExecutionModePanel";
import { WorkspacePagePreview } from "./WorkspacePagePreview";
import { WorkspacePanel } from "./WorkspacePanel";
import type { WorkspacePanelServices } from "./workspacePanelServices";

afterEach(cleanup);

const T0 = Date.parse("2026-03-01T10:00:00.000Z");
const PROBE: RuntimeProbe = {
  backgroundInput: "supported_page_content",
  programmaticCapture: "supported_page_content",
  downloadRedirect: "supported_page_content",
  probedAt: T0,
};
const BROWSERS = [
  { processName: "msedge", displayName: "Edge" },
  { processName: "chrome", displayName: "Chrome" },
];

function browserDriver(tier: "browser" | "compute" = "browser", id = "cdp-browser") {
  const answers = {
    probe: (): Promise<HostProbe> =>
      Promise.resolve({ available: true, capabilities: {} as never, browsers: BROWSERS, probedAt: T0 }),
    recoverKind: "rebound" as RecoveryResult["kind"],
    windowShown: true,
    capture: (): Promise<unknown> => Promise.resolve({ base64Png: "UE5H" }),
  };
  const session = (record: EnvironmentRecord): RuntimeSession => ({
    environmentId: record.environmentId,
    driverId: id,
    startedAt: T0,
    surfaces: [
      {
        surfaceId: `environment:${record.environmentId}:surface:P1`,
        environmentId: record.environmentId,
        driverId: id,
        title: "Page",
      },
    ],
    probe: PROBE,
  });
  const driver = {
    id,
    tier,
    supportedActions: new Set<string>(),
    probeHost: vi.fn(() => answers.probe()),
    create: vi.fn(async () => undefined),
    start: vi.fn(async (record: EnvironmentRecord) => session(record)),
    stop: vi.fn(async () => undefined),
    inspect: vi.fn(async (record: EnvironmentRecord) => ({
      state: "ready" as const,
      surfaces: session(record).surfaces,
      storageBytes: 2048,
    })),
    reset: vi.fn(async () => undefined),
    delete: vi.fn(async () => undefined),
    execute: vi.fn(async () => ({ success: true })),
    recover: vi.fn(async (record: EnvironmentRecord) => ({
      session: session(record),
      repairs: [],
      kind: answers.recoverKind,
    })),
    setWindowState: vi.fn(async () => answers.windowShown),
    capture: vi.fn(() => answers.capture()),
  } satisfies EnvironmentDriver;
  return { driver, answers };
}

function setup(options: { shell?: boolean; compute?: HostProbe | "never" } = {}) {
  let now = T0;
  const clock = { now: () => now };
  const { driver, answers } = browserDriver();
  const registry = new EnvironmentDriverRegistry();
  registry.register(driver);
  if (options.compute) {
    const compute = browserDriver("compute", "web-compute").driver;
    compute.probeHost.mockImplementation(() =>
      options.compute === "never" ? new Promise(() => undefined) : Promise.resolve(options.compute as HostProbe),
    );
    registry.register(compute);
  }
  const storage = new MemoryStorage();
  const environments = new HalyxEnvironmentService({ storage: () => storage, drivers: registry, now: clock.now });
  const store = new MemoryWorkspaceFileStore(clock);
  const files = new WorkspaceFileService({ store, clock });
  const openFolder = vi.fn(async () => null);
  const services: WorkspacePanelServices = {
    environments,
    drivers: registry,
    files,
    openFolder,
    isShell: () => options.shell ?? true,
    now: clock.now,
  };
  const advance = (ms: number) => (now += ms);
  /** A workspace created a minute after the last, so the newest is the last made. */
  const make = async (name: string) => {
    advance(60_000);
    return environments.create({ name, browserProcess: "msedge" });
  };
  /** The same workspaces as the app reads them after a restart: a new service over the stored records. */
  const restarted = (): WorkspacePanelServices => ({
    ...services,
    environments: new HalyxEnvironmentService({ storage: () => storage, drivers: registry, now: clock.now }),
  });
  return { services, environments, files, store, driver, answers, openFolder, advance, make, restarted };
}

const notice = () => screen.getByRole("status").textContent;
const card = (name: string) => screen.getByText(name).closest("li") as HTMLElement;
const cardNames = () =>
  within(screen.getByRole("list", { name: "Workspaces" }))
    .getAllByRole("listitem")
    .filter((item) => item.hasAttribute("data-environment-id"))
    .map((item) => item.querySelector("span")?.textContent);
/** The create button once the browser probe has answered (it is disabled while probing). */
async function newWorkspaceButton(): Promise<HTMLButtonElement> {
  const button = (await screen.findByRole("button", { name: "New workspace" })) as HTMLButtonElement;
  await waitFor(() => expect(button.disabled).toBe(false));
  return button;
}
const click = async (element: HTMLElement) => act(async () => void fireEvent.click(element));

describe("WorkspacePanel", () => {
  it.each([
    [
      "a probe that finds no browser",
      { available: false, reason: "no Chromium browser found" },
      "no Chromium browser found",
    ],
    [
      "a probe that fails",
      new Error("environment_driver_unavailable: probe crashed"),
      "environment_driver_unavailable: probe crashed",
    ],
  ])("shows %s as the unavailable box, and nothing can be created", async (_case, answer, reason) => {
    const { services, answers } = setup();
    answers.probe = () =>
      answer instanceof Error
        ? Promise.reject(answer)
        : Promise.resolve({ ...answer, capabilities: {} as never, probedAt: T0 });
    render(<WorkspacePanel services={services} />);
    const box = await screen.findByRole("alert");
    expect(box.textContent).toBe(
      `Unavailable — ${reason}Private Workspaces launch a separate copy of a Chromium browser (Edge, Chrome, Brave…) with its own profile.`,
    );
    expect((screen.getByRole("button", { name: "New workspace" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText("Give an AI worker its own browser.")).toBeNull();
  });

  it("Check probes again and lifts the unavailable box once a browser is found", async () => {
    const { services, answers, driver } = setup();
    const found = answers.probe;
    answers.probe = () =>
      Promise.resolve({
        available: false,
        reason: "no Chromium browser found",
        capabilities: {} as never,
        probedAt: T0,
      });
    render(<WorkspacePanel services={services} />);
    await screen.findByRole("alert");
    answers.probe = found;
    const check = screen.getByRole("button", { name: "Check" });
    expect(check.getAttribute("title")).toBe("Re-check installed browsers");
    await click(check);
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(driver.probeHost).toHaveBeenCalledTimes(2);
    expect(screen.getByText("Give an AI worker its own browser.")).toBeTruthy();
  });

  it("creates a workspace from the form: blank name refused, the browser chosen, made active with its details open", async () => {
    const { services, environments } = setup({ compute: { available: true, capabilities: {} as never, probedAt: T0 } });
    render(<WorkspacePanel services={services} />);
    await click(await newWorkspaceButton());
    const form = screen.getByRole("form", { name: "New Private Workspace" });
    const select = within(form).getByRole("combobox") as HTMLSelectElement;
    expect([...select.options].map((option) => option.textContent)).toEqual(["Edge (detected)", "Chrome (detected)"]);
    expect(select.value).toBe("msedge");
    expect(within(form).getByTestId("compute-line").textContent).toBe(
      "Compute Workspace — Experimental (probes passed; not selectable in this release)",
    );

    await click(within(form).getByRole("button", { name: "Create" }));
    expect(notice()).toBe("Give the workspace a name (e.g. Marketing, Research).");
    expect(environments.list()).toHaveLength(0);

    fireEvent.change(select, { target: { value: "chrome" } });
    fireEvent.click(within(form).getByRole("checkbox", { name: "Keep logins between runs (persistent)" }));
    fireEvent.change(within(form).getByPlaceholderText("Name — e.g. Marketing"), { target: { value: "  Marketing " } });
    await click(within(form).getByRole("button", { name: "Create" }));
    await waitFor(() =>
      expect(notice()).toBe('Workspace "Marketing" created. Start it, then sign into the services it should use.'),
    );
    const [record] = environments.list();
    expect(record).toMatchObject({
      name: "Marketing",
      tier: "browser",
      browserProcess: "chrome",
      persistence: "ephemeral",
    });
    expect(environments.getActiveTarget()).toEqual({ kind: "environment", environmentId: record.environmentId });
    expect(screen.queryByRole("form")).toBeNull();
    expect(within(card("Marketing")).getByText("missions run here")).toBeTruthy();
    expect(within(card("Marketing")).getByText("Chrome · ephemeral")).toBeTruthy();
    expect(within(card("Marketing")).getByRole("region", { name: "Host access" })).toBeTruthy();
  });

  it.each([
    [
      "passed",
      { available: true, capabilities: {} as never, probedAt: T0 },
      " (probes passed; not selectable in this release)",
    ],
    [
      "failed with a reason",
      { available: false, reason: "no IndexedDB", capabilities: {} as never, probedAt: T0 },
      " — Unavailable: no IndexedDB",
    ],
    [
      "failed without one",
      { available: false, capabilities: {} as never, probedAt: T0 },
      " — Unavailable: runtime probes failed",
    ],
    ["still running", "never" as const, " — probing…"],
  ])("the form's compute line when its probe %s", async (_case, compute, tail) => {
    const { services } = setup({ compute });
    render(<WorkspacePanel services={services} />);
    await click(await newWorkspaceButton());
    expect(screen.getByTestId("compute-line").textContent).toBe(`Compute Workspace — Experimental${tail}`);
  });

  it("Escape closes the form; the empty state returns", async () => {
    const { services } = setup();
    render(<WorkspacePanel services={services} />);
    await click(await newWorkspaceButton());
    expect(screen.queryByText("Give an AI worker its own browser.")).toBeNull();
    fireEvent.keyDown(screen.getByPlaceholderText("Name — e.g. Marketing"), { key: "Escape" });
    expect(screen.queryByRole("form")).toBeNull();
    expect(screen.getByText("Give an AI worker its own browser.")).toBeTruthy();
  });

  it("orders the active card first, then the newest; clicking a card makes it active and moves it up", async () => {
    const { services, environments, make } = setup();
    const older = await make("Research");
    await make("Marketing");
    await make("Sales");
    environments.setActiveTarget({ kind: "environment", environmentId: older.environmentId });
    render(<WorkspacePanel services={services} />);
    await screen.findByText("Sales");
    expect(cardNames()).toEqual(["Research", "Sales", "Marketing"]);
    await click(screen.getByText("Marketing"));
    expect(environments.getActiveTarget()).toMatchObject({ environmentId: environments.list()[1].environmentId });
    expect(cardNames()).toEqual(["Marketing", "Sales", "Research"]);
    expect(within(card("Marketing")).getByText("missions run here")).toBeTruthy();
    expect(within(card("Research")).queryByText("missions run here")).toBeNull();
  });

  it("Start, then Stop, Open and Minimize; a window that cannot be shown says the browser is not running", async () => {
    const { services, environments, make, driver, answers, advance } = setup();
    const { environmentId: id } = await make("Marketing");
    render(<WorkspacePanel services={services} />);
    expect(within(card("Marketing")).getByText("Not started").dataset.tone).toBe("grey");
    await click(within(card("Marketing")).getByRole("button", { name: "Start" }));
    await waitFor(() =>
      expect(notice()).toBe(
        '"Marketing" is running in its own browser window. Sign into services there; you can minimize it while missions run.',
      ),
    );
    expect(within(card("Marketing")).getByText("Ready").dataset.tone).toBe("green");
    advance(5 * 60_000);
    act(() => environments.setBusy(id, true));
    expect(within(card("Marketing")).getByText("Edge · keeps logins · started 5m ago")).toBeTruthy();
    expect(within(card("Marketing")).getByText("Working").dataset.tone).toBe("blue");

    const minimize = within(card("Marketing")).getByRole("button", { name: "Minimize" });
    expect(minimize.getAttribute("title")).toBe(
      "Minimize the workspace browser — missions keep running in the background",
    );
    await click(minimize);
    expect(driver.setWindowState).toHaveBeenLastCalledWith(expect.objectContaining({ environmentId: id }), "minimized");
    answers.windowShown = false;
    await click(within(card("Marketing")).getByRole("button", { name: "Open" }));
    // A failure the card does not show stays on the notice line, and can be dismissed.
    await waitFor(() => expect(notice()).toBe("The workspace browser is not running."));
    expect(driver.setWindowState).toHaveBeenLastCalledWith(expect.anything(), "normal");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).toBeNull();

    await click(within(card("Marketing")).getByRole("button", { name: "Stop" }));
    await waitFor(() => expect(within(card("Marketing")).getByText("Stopped")).toBeTruthy());
    expect(driver.stop).toHaveBeenCalledTimes(1);
  });

  it("disables a card's buttons while its operation runs, and a failed start is said once, on its card", async () => {
    const { services, driver, make } = setup();
    await make("Marketing");
    let fail!: (error: Error) => void;
    driver.start.mockImplementationOnce(() => new Promise((_resolve, reject) => (fail = reject)));
    render(<WorkspacePanel services={services} />);
    await click(within(card("Marketing")).getByRole("button", { name: "Start" }));
    expect((within(card("Marketing")).getByRole("button", { name: "Start" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(card("Marketing")).getByText("Starting…").dataset.tone).toBe("amber");
    await click(within(card("Marketing")).getByRole("button", { name: "Details" }));
    const details = within(card("Marketing"));
    await act(async () => fail(new Error("Chromium exited")));
    await waitFor(() => expect(within(card("Marketing")).getByText("Error").dataset.tone).toBe("red"));
    // The card keeps the refusal; neither the notice line nor its recent activity says it again.
    expect(screen.getAllByText(/Chromium exited/)).toHaveLength(1);
    expect(within(card("Marketing")).getByText("environment_start_failed: Chromium exited")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
    const rows = within(details.getByRole("list", { name: "Audit events" })).getAllByRole("listitem");
    expect(rows[0].textContent).toBe("just now start failed");
    expect((within(card("Marketing")).getByRole("button", { name: "Start" }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  });

  it.each([
    {
      what: "a start that failed",
      leave: async (t: ReturnType<typeof setup>, id: string) => {
        t.driver.start.mockRejectedValueOnce(new Error("Chromium exited"));
        await t.environments.start(id).catch(() => undefined);
      },
    },
    {
      what: "a browser that stopped answering and came back",
      leave: async (t: ReturnType<typeof setup>, id: string) => {
        t.environments.setState(id, "degraded", "no answer on the debug port");
        t.environments.setState(id, "ready");
        t.environments.setState(id, "error", "environment_start_failed: Chromium exited");
        t.environments.setState(id, "stopped");
      },
    },
  ])("after $what and a restart, the card reads Stopped without the old error", async ({ leave }) => {
    const t = setup();
    const { environmentId: id } = await t.make("Marketing");
    await leave(t, id);
    t.advance(120_000);
    t.driver.inspect.mockResolvedValue({ state: "stopped" as never, surfaces: [], storageBytes: 0 });
    const services = t.restarted();
    await services.environments.reconcileAll();
    render(<WorkspacePanel services={services} />);
    const marketing = card("Marketing");
    expect(within(marketing).getByText("Stopped")).toBeTruthy();
    expect(within(marketing).queryByText(/^Stopped — /)).toBeNull();
    expect(within(marketing).queryByText(/Chromium exited|debug port/)).toBeNull();
    expect(services.environments.get(id)?.lastError).toBeUndefined();
  });

  it("a workspace stopped with a reason reads it after Stopped, and Start clears it", async () => {
    const { services, environments, make } = setup();
    const { environmentId: id } = await make("Marketing");
    environments.setState(id, "stopped", BROWSER_CLOSED_WITH_APP);
    render(<WorkspacePanel services={services} />);
    expect(
      within(card("Marketing")).getByText(
        "Stopped — the browser closed with Halyx; Start opens it again with this workspace's profile (logins kept).",
      ),
    ).toBeTruthy();
    await click(within(card("Marketing")).getByRole("button", { name: "Start" }));
    await waitFor(() => expect(within(card("Marketing")).getByText("Ready")).toBeTruthy());
    expect(within(card("Marketing")).queryByText(/^Stopped — /)).toBeNull();
  });

  it.each([
    ["rebound", "rebound to its live pages"],
    ["page_created", "opened a new page"],
    ["relaunched", "browser relaunched"],
  ] as const)("Repair of a workspace that stopped answering, kind %s", async (kind, words) => {
    const { services, environments, make, driver, answers } = setup();
    const { environmentId: id } = await make("Marketing");
    await environments.start(id);
    environments.setState(id, "degraded", "port silent");
    answers.recoverKind = kind;
    render(<WorkspacePanel services={services} />);
    expect(within(card("Marketing")).getByText("Not responding").dataset.tone).toBe("amber");
    expect(
      within(card("Marketing")).getByText(
        "The workspace browser is running but not answering on its debug port. Repair closes it and relaunches it; missions repair it automatically when a step needs it.",
      ),
    ).toBeTruthy();
    await click(within(card("Marketing")).getByRole("button", { name: "Repair" }));
    await waitFor(() => expect(notice()).toBe(`"Marketing" repaired (${words}).`));
    expect(driver.recover).toHaveBeenCalledWith(expect.anything(), "repair requested from the workspace panel");
    expect(environments.get(id)?.state).toBe("ready");
    expect(within(card("Marketing")).queryByRole("button", { name: "Repair" })).toBeNull();
  });
});

describe("WorkspacePanel details", () => {
  const openDetails = async (name: string) => {
    await click(within(card(name)).getByRole("button", { name: "Details" }));
    return within(card(name));
  };

  it("lists the 12 newest files with sizes and the rest as a count, with the storage size", async () => {
    const { services, store, make, advance } = setup();
    const { environmentId: id } = await make("Marketing");
    for (let n = 1; n <= 15; n++) {
      advance(1000);
      store.put(id, n % 2 ? `downloads/report-${n}.csv` : `files/note-${n}.txt`, "x".repeat(n * 100));
    }
    render(<WorkspacePanel services={services} />);
    const details = await openDetails("Marketing");
    const list = await details.findByRole("list", { name: "Workspace files" });
    const rows = within(list)
      .getAllByRole("listitem")
      .map((row) => row.textContent);
    expect(rows).toHaveLength(13);
    expect(rows[0]).toBe("downloads/report-15.csv1.5 KB");
    expect(rows[11]).toBe("files/note-4.txt400 B");
    expect(rows[12]).toBe("…and 3 more");
    expect(details.getByRole("heading", { name: "Files · 2.0 KB" })).toBeTruthy();
  });

  it("shows the empty files text, and opens the folders only inside the desktop shell", async () => {
    for (const shell of [true, false]) {
      const { services, make, openFolder } = setup({ shell });
      const { environmentId: id } = await make("Marketing");
      render(<WorkspacePanel services={services} />);
      const details = await openDetails("Marketing");
      expect(
        details.getByText(
          "No downloads or files yet. Downloads from the workspace browser land here, not in your Downloads folder.",
        ),
      ).toBeTruthy();
      const context = details.getByRole("button", { name: "Context" });
      expect(context.getAttribute("title")).toBe(
        "Everything missions in this workspace gathered, one file per capture, per run.",
      );
      await click(context);
      await click(details.getByRole("button", { name: "Downloads" }));
      if (shell)
        expect(openFolder.mock.calls).toEqual([
          [id, "files/context"],
          [id, "downloads"],
        ]);
      else {
        expect(openFolder).not.toHaveBeenCalled();
        await waitFor(() => expect(notice()).toBe("Open the folder from the desktop app."));
      }
      cleanup();
    }
  });

  it("lists the first 8 saved context entries as placeholders, and follows new captures", async () => {
    const { services, files, make, advance } = setup();
    const { environmentId: id } = await make("Marketing");
    const capture = (key: string, text: string) =>
      files.recordCapture(
        id,
        "mission_1",
        key,
        { phaseId: "p1", extractedData: { [key]: text }, confidence: 1, captureKind: "deterministic" },
        { planId: "plan_1", source: "page" },
      );
    for (let n = 1; n <= 9; n++) {
      advance(60_000);
      await capture(`key_${n}`, "v".repeat(n));
    }
    render(<WorkspacePanel services={services} />);
    const details = await openDetails("Marketing");
    await details.findByRole("heading", { name: "Saved context · 9 key(s)" });
    const rows = within(details.getByRole("list", { name: "Context entries" })).getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([
      "{{workspace.key_9}}text · 9 chars just now",
      ...[8, 7, 6, 5, 4, 3, 2].map((n) => `{{workspace.key_${n}}}text · ${n} chars ${9 - n}m ago`),
      "…and 1 more",
    ]);
    expect(rows[0].getAttribute("title")).toBe("files/context/mission_1/key_9.txt");
    await act(async () => void (await capture("headline", "Big news")));
    await details.findByRole("heading", { name: "Saved context · 10 key(s)" });
    expect(details.getByText("{{workspace.headline}}")).toBeTruthy();
  });

  it("shows the empty saved-context and activity texts", async () => {
    const { services, make } = setup();
    await make("Marketing");
    render(<WorkspacePanel services={services} />);
    const details = await openDetails("Marketing");
    expect(
      details.getByText(
        "Missions save every capture here as a file (files/context/<run>/) and later runs can reuse it with {{workspace.<key>}}.",
      ),
    ).toBeTruthy();
    // "created" is the one event so far
    expect(within(details.getByRole("list", { name: "Audit events" })).getAllByRole("listitem")).toHaveLength(1);
  });

  it("shows the 8 newest audit events with their detail and colour", async () => {
    const { services, environments, make, advance } = setup();
    const { environmentId: id } = await make("Marketing");
    const events: [string, Record<string, unknown>][] = [
      ["account_added", {}],
      ["bridge_granted", { resource: "C:\\Users\\me\\report.xlsx" }],
      ["recovered", { kind: "rebound" }],
      ["runtime_repair", { note: "reopened the page" }],
      ["start_failed", { error: "environment_start_failed: no browser" }],
      ["foreground_takeover", {}],
      ["stopped", {}],
      ["bridge_receipt", {}],
      ["degraded", { detail: "port silent" }],
    ];
    for (const [type, payload] of events) {
      advance(60_000);
      environments.appendAudit(id, type, payload);
    }
    render(<WorkspacePanel services={services} />);
    const details = await openDetails("Marketing");
    const rows = within(details.getByRole("list", { name: "Audit events" })).getAllByRole("listitem");
    expect(rows.map((row) => [row.textContent, row.dataset.tone])).toEqual([
      ["just now degraded", "amber"],
      ["1m ago bridge receipt", "violet"],
      ["2m ago stopped", "plain"],
      ["3m ago foreground takeover", "amber"],
      ["4m ago start failed — environment_start_failed: no browser", "plain"],
      ["5m ago runtime repair — reopened the page", "amber"],
      ["6m ago recovered — rebound", "amber"],
      ["7m ago bridge granted — C:\\Users\\me\\report.xlsx", "violet"],
    ]);
  });

  it("sets the host-access policy and revokes a standing grant; grants for one mission are not listed", async () => {
    const { services, environments, make } = setup();
    const { environmentId: id } = await make("Marketing");
    const request = { environmentId: id, capability: "host_file_read", resourceId: "C:\\data\\a.csv", access: "read" };
    environments.addGrant(id, createGrant(request as never, "persistent", T0));
    environments.addGrant(id, createGrant({ ...request, resourceId: "C:\\data\\b.csv" } as never, "mission", T0));
    render(<WorkspacePanel services={services} />);
    const details = await openDetails("Marketing");
    const ask = details.getByRole("button", { name: "Ask every time" });
    expect(ask.getAttribute("aria-pressed")).toBe("true");
    await click(details.getByRole("button", { name: "Always deny" }));
    expect(environments.get(id)?.bridgePolicy.default).toBe("deny");
    expect(details.getByRole("button", { name: "Always deny" }).getAttribute("aria-pressed")).toBe("true");
    const grants = within(details.getByRole("list", { name: "Standing grants" })).getAllByRole("listitem");
    expect(grants.map((row) => row.querySelector("span")?.textContent)).toEqual([
      "Always: host file read → C:\\data\\a.csv",
    ]);
    await click(within(grants[0]).getByRole("button", { name: "Revoke" }));
    expect(environments.get(id)?.bridgePolicy.grants.map((grant) => grant.resourceId)).toEqual(["C:\\data\\b.csv"]);
    expect(within(details.getByRole("list", { name: "Standing grants" })).queryAllByRole("listitem")).toHaveLength(0);
  });

  it("adds an account label only with a service and a label, and removes it", async () => {
    const { services, environments, make } = setup();
    const { environmentId: id } = await make("Marketing");
    render(<WorkspacePanel services={services} />);
    const details = await openDetails("Marketing");
    expect(details.getByText(/^No accounts recorded\./)).toBeTruthy();
    const add = details.getByRole("button", { name: "Add label" }) as HTMLButtonElement;
    fireEvent.change(details.getByPlaceholderText("Service"), { target: { value: "LinkedIn" } });
    fireEvent.change(details.getByPlaceholderText("Label"), { target: { value: "   " } });
    expect(add.disabled).toBe(true);
    fireEvent.change(details.getByPlaceholderText("Label"), { target: { value: "Work" } });
    fireEvent.change(details.getByPlaceholderText("User hint"), { target: { value: "me@example.com" } });
    await click(add);
    await waitFor(() =>
      expect(notice()).toBe(
        "Account label saved. Sign into LinkedIn inside the workspace browser — the profile keeps the session.",
      ),
    );
    expect(environments.get(id)?.accountRefs).toMatchObject([
      { service: "LinkedIn", label: "Work", usernameHint: "me@example.com", sessionMode: "browser_session" },
    ]);
    expect(details.getByText("LinkedIn: Work (me@example.com)")).toBeTruthy();
    await click(details.getByRole("button", { name: "Remove LinkedIn: Work" }));
    expect(environments.get(id)?.accountRefs).toEqual([]);
  });

  it.each([
    [
      "before the first start",
      undefined,
      [
        "Works in its own browser window — you keep your screen and mouse. Steps that touch browser menus or system dialogs will briefly take over the foreground. (verified on first start)",
      ],
    ],
    [
      "after a start that measured background input",
      PROBE,
      [
        "Works in its own browser window — you keep your screen and mouse. Steps that touch browser menus or system dialogs will briefly take over the foreground.",
      ],
    ],
    [
      "after a start that measured neither input nor screenshots",
      { ...PROBE, backgroundInput: "unsupported", programmaticCapture: "unsupported" } as RuntimeProbe,
      [
        "Runs in the foreground — it uses your screen and mouse while working.",
        "Page screenshots are not available on this browser — verification will report unverifiable instead of guessing.",
      ],
    ],
  ])("capabilities %s", async (_case, probe, lines) => {
    const { services, environments, make } = setup();
    const { environmentId: id } = await make("Marketing");
    if (probe) environments.update(id, { lastProbe: probe });
    render(<WorkspacePanel services={services} />);
    const details = await openDetails("Marketing");
    const shown = within(details.getByRole("region", { name: "Capabilities" }))
      .getAllByRole("listitem")
      .map((row) => row.textContent);
    for (const line of lines) expect(shown).toContain(line);
    expect(shown).toContain("Network, CPU, memory: Not restricted.");
    expect(shown).toContain("Separate logins and downloads. Not a security sandbox.");
  });

  it("shows the port and root, resets logins keeping files, and deletes after the confirmation", async () => {
    const { services, environments, make, driver } = setup();
    const { environmentId: id, cdpPort } = await make("Marketing");
    await make("Research");
    render(<WorkspacePanel services={services} />);
    const details = await openDetails("Marketing");
    expect(details.getByText(/^Advanced: /).textContent).toBe(
      "Advanced: Halyx drives the workspace browser through a private channel; other software on this computer cannot drive it through the port. It is not reachable from the network." +
        ` Port: ${cdpPort}.`,
    );
    expect(details.getByText("(root created on first start)")).toBeTruthy();
    const reset = details.getByRole("button", { name: "Reset logins" });
    expect(reset.getAttribute("title")).toBe("Clear logins and browser data. Files are kept.");
    await click(reset);
    await waitFor(() =>
      expect(notice()).toBe('"Marketing" was reset: logins and browser data cleared; its files were kept.'),
    );
    expect(driver.reset).toHaveBeenCalledWith(expect.anything(), { deleteFiles: false });

    await click(details.getByRole("button", { name: "Delete" }));
    await click(details.getByRole("button", { name: "Cancel" }));
    expect(environments.get(id)).not.toBeNull();
    await click(details.getByRole("button", { name: "Delete" }));
    await click(details.getByRole("button", { name: "Delete everything" }));
    await waitFor(() => expect(notice()).toBe('"Marketing" and everything it stored were deleted.'));
    expect(environments.get(id)).toBeNull();
    expect(cardNames()).toEqual(["Research"]);
  });
});

describe("ExecutionModePanel", () => {
  const renderMode = (services: WorkspacePanelServices) =>
    render(<ExecutionModePanel services={services} desktopPanel={<p>desktop windows</p>} />);
  const pressed = (name: string) => screen.getByRole("button", { name }).getAttribute("aria-pressed");

  it("starts on My Desktop with its windows; Private Workspace picks the most recently updated workspace", async () => {
    const { services, environments, make } = setup();
    await make("Research");
    const newest = await make("Marketing");
    renderMode(services);
    expect(pressed("My Desktop")).toBe("true");
    expect(screen.getByRole("button", { name: "My Desktop" }).title).toBe(
      "Runs in the foreground — it uses your screen and mouse while working.",
    );
    expect(screen.getByRole("button", { name: "Private Workspace" }).title).toMatch(/^Works in its own browser window/);
    expect(screen.getByText("desktop windows")).toBeTruthy();
    expect(
      screen.getByText(
        "New missions use the windows you track here. Runs in the foreground — it uses your screen and mouse while working.",
      ),
    ).toBeTruthy();
    await click(screen.getByRole("button", { name: "Private Workspace" }));
    expect(environments.getActiveTarget()).toEqual({ kind: "environment", environmentId: newest.environmentId });
    expect(
      screen.getByText(
        "New missions run inside the selected workspace — its own logins and downloads, separate from yours.",
      ),
    ).toBeTruthy();
    await click(screen.getByText("Research"));
    expect(cardNames()).toEqual(["Research", "Marketing"]);
    await click(screen.getByRole("button", { name: "My Desktop" }));
    expect(environments.getActiveTarget()).toEqual({ kind: "host" });
    expect(screen.getByText("desktop windows")).toBeTruthy();
  });

  it("deleting the active workspace returns to My Desktop while others remain, and stays on the empty panel when none do", async () => {
    const { services, environments, make } = setup();
    const first = await make("Research");
    const second = await make("Marketing");
    environments.setActiveTarget({ kind: "environment", environmentId: second.environmentId });
    renderMode(services);
    expect(pressed("Private Workspace")).toBe("true");
    await act(() => environments.delete(second.environmentId));
    expect(environments.getActiveTarget()).toEqual({ kind: "host" });
    expect(pressed("My Desktop")).toBe("true");

    await click(screen.getByRole("button", { name: "Private Workspace" }));
    expect(environments.getActiveTarget()).toMatchObject({ environmentId: first.environmentId });
    await act(() => environments.delete(first.environmentId));
    expect(pressed("Private Workspace")).toBe("true");
    expect(await screen.findByText("Give an AI worker its own browser.")).toBeTruthy();
  });

  it("stays on the panel through creating the first workspace, keeping its notice and details", async () => {
    const { services, environments } = setup();
    renderMode(services);
    await click(screen.getByRole("button", { name: "Private Workspace" }));
    await click(await newWorkspaceButton());
    fireEvent.change(screen.getByPlaceholderText("Name — e.g. Marketing"), { target: { value: "Marketing" } });
    await click(screen.getByRole("button", { name: "Create" }));
    await waitFor(() =>
      expect(notice()).toBe('Workspace "Marketing" created. Start it, then sign into the services it should use.'),
    );
    expect(pressed("Private Workspace")).toBe("true");
    expect(environments.getActiveTarget()).toMatchObject({ environmentId: environments.list()[0].environmentId });
    expect(within(card("Marketing")).getByRole("region", { name: "Host access" })).toBeTruthy();
  });

  it("follows a workspace target set elsewhere", async () => {
    const { services, environments, make } = setup();
    const { environmentId } = await make("Research");
    renderMode(services);
    act(() => environments.setActiveTarget({ kind: "environment", environmentId }));
    expect(pressed("Private Workspace")).toBe("true");
  });
});

describe("WorkspacePagePreview", () => {
  it("captures every 2 s while visible, says when there is no frame, and stops when removed", async () => {
    vi.useFakeTimers();
    try {
      const { environments, make, driver, answers } = setup();
      const { environmentId: id } = await make("Marketing");
      await environments.start(id);
      let visible = true;
      const view = render(
        <WorkspacePagePreview
          environments={environments}
          environmentId={id}
          surfaceId={`environment:${id}:surface:P1`}
          isVisible={() => visible}
        />,
      );
      expect(screen.getByText("Capturing the workspace page…")).toBeTruthy();
      await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
      expect((screen.getByRole("img") as HTMLImageElement).src).toBe("data:image/png;base64,UE5H");
      answers.capture = () => Promise.reject(new Error("page closed"));
      await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
      expect(screen.getByText("No page frame — the workspace browser may be closed.")).toBeTruthy();
      visible = false;
      await act(async () => void (await vi.advanceTimersByTimeAsync(6000)));
      expect(driver.capture).toHaveBeenCalledTimes(2);
      visible = true;
      view.unmount();
      await act(async () => void (await vi.advanceTimersByTimeAsync(6000)));
      expect(driver.capture).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows no frame for a surface the workspace no longer has", async () => {
    const { environments, make, driver } = setup();
    const { environmentId: id } = await make("Marketing");
    render(
      <WorkspacePagePreview environments={environments} environmentId={id} surfaceId="environment:gone:surface:X" />,
    );
    expect(await screen.findByText("No page frame — the workspace browser may be closed.")).toBeTruthy();
    expect(driver.capture).not.toHaveBeenCalled();
  });
});
