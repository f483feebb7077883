// The driver behind every browser workspace: the workspace folders, a Chromium-family browser on
// the workspace profile with its own DevTools port, its pages as surfaces (known to the desktop
// service and the world model), repairs, and plan actions on a page over DevTools, never through
// the user's screen, mouse or keyboard.

import { InputLock } from "../../desktop/inputLock";
import { surfaceIdFor } from "../bridgeAccess";
import type { CdpPageSession } from "../cdpPageSession";
import type {
  DetectedBrowser,
  DriverCapabilities,
  EnvironmentDriver,
  EnvironmentInspection,
  HostProbe,
  RecoveryResult,
  RuntimeSession,
  WorkspaceSurface,
} from "../environmentDrivers";
import type { EnvironmentRecord, ProbeSupport, RuntimeProbe } from "../environmentRecord";
import { environmentError } from "../environmentErrors";
import { asError, errorText } from "../../common/errorText";
import { BrowserProcesses, acquireBrowser } from "./browserAcquire";
import { type BrowserDriverDeps, type DriverActionResult, type LiveBrowser, RepairNotes } from "./browserDriverRuntime";
import { type ActionOutcome, PAGE_ACTIONS, failed, isPageAction } from "./browserPageActions";
import type { Actor } from "../../desktop/dispatchGate";
import { waitFor } from "./browserWaitFor";
import { BROWSER_DRIVER_ID, BROWSER_SUPPORTED_ACTIONS } from "./browserDriverIdentity";
import { plainWait } from "./driverWait";

export { BROWSER_DRIVER_ID, BROWSER_SUPPORTED_ACTIONS };

export const NEEDS_DESKTOP_APP =
  "Private Workspaces need the Corvanthe Halyx desktop app (browser dev sessions cannot launch a browser).";
export const WINDOWS_ONLY = "Private Workspaces are Windows-only in this release.";
export const NO_BROWSER_FOUND =
  "No Chromium-family browser found (Edge, Chrome, Brave, Vivaldi, Opera, Chromium, Thorium).";
const DESKTOP_APP_REQUIRED = "desktop app required.";
const UNTITLED_PAGE = "Workspace page";
const RELOAD_TIMEOUT_MS = 15000;

type Params = Record<string, unknown>;

const isObject = (value: unknown): value is Params => typeof value === "object" && value !== null;

const MAX_PAGE_LOCKS = 256;

export class BrowserEnvironmentDriver implements EnvironmentDriver {
  readonly id = BROWSER_DRIVER_ID;
  readonly tier = "browser" as const;
  readonly supportedActions = BROWSER_SUPPORTED_ACTIONS;

  private readonly live = new Map<string, LiveBrowser>();
  private readonly verified = new Set<string>();
  /** Each page's inputs, one at a time, by its DevTools target. */
  private readonly pageLocks = new Map<string, InputLock>();
  private detected: Promise<DetectedBrowser[]> | null = null;
  private readonly processes: BrowserProcesses;

  constructor(private readonly deps: BrowserDriverDeps) {
    this.processes = new BrowserProcesses(deps);
  }

  // ---- host

  detectBrowsers(): Promise<DetectedBrowser[]> {
    if (!this.deps.isShell()) return Promise.resolve([]);
    this.detected ??= this.deps.invoke<unknown>("environment_detect_browsers").then(
      (list) =>
        Array.isArray(list)
          ? list.filter((entry): entry is DetectedBrowser => isObject(entry) && typeof entry.processName === "string")
          : [],
      () => [],
    );
    return this.detected;
  }

  private isVerified(processName: string): boolean {
    if (this.verified.has(processName)) return true;
    return this.deps.environments
      .list()
      .some(
        (record) =>
          record.browserProcess === processName && record.lastProbe?.backgroundInput === "supported_page_content",
      );
  }

  private capabilities(verified: boolean): DriverCapabilities {
    const measured = verified ? "supported_page_content" : "unprobed";
    return {
      driverId: this.id,
      tier: this.tier,
      profileIsolation: "supported",
      downloadRedirect: measured,
      networkPolicy: "unsupported",
      resourceLimits: "unsupported",
      backgroundInput: measured,
      programmaticCapture: measured,
      shellExecution: "denied",
    };
  }

  async probeHost(): Promise<HostProbe> {
    const probedAt = this.deps.now();
    const unavailable = (reason: string): HostProbe => ({
      available: false,
      reason,
      capabilities: this.capabilities(false),
      probedAt,
    });
    if (!this.deps.isShell()) return unavailable(NEEDS_DESKTOP_APP);
    if (!this.deps.isWindows()) return unavailable(WINDOWS_ONLY);
    const browsers = await this.detectBrowsers();
    if (browsers.length === 0) return unavailable(NO_BROWSER_FOUND);
    const verified = browsers.some((browser) => this.isVerified(browser.processName));
    return { available: true, capabilities: this.capabilities(verified), browsers, probedAt };
  }

  private requireShell(): void {
    if (!this.deps.isShell()) throw environmentError("environment_driver_unavailable", DESKTOP_APP_REQUIRED);
  }

  private async browserFor(record: EnvironmentRecord): Promise<DetectedBrowser> {
    const browsers = await this.detectBrowsers();
    const chosen = browsers.find((browser) => browser.processName === record.browserProcess) ?? browsers[0];
    if (!chosen)
      throw environmentError(
        "environment_driver_unavailable",
        `the browser for this workspace (${record.browserProcess || "any Chromium"}) is not installed.`,
      );
    return chosen;
  }

  // ---- folders and metadata

  private async createRoot(record: EnvironmentRecord): Promise<{ downloadsPath: string }> {
    const paths = await this.deps.invoke<unknown>("environment_create_root", { environmentId: record.environmentId });
    const answer = isObject(paths) ? paths : {};
    const text = (key: string) => (typeof answer[key] === "string" ? (answer[key] as string) : "");
    if (!record.rootPath && text("rootPath"))
      this.deps.environments.setPaths(record.environmentId, {
        rootPath: text("rootPath"),
        browserProfilePath: text("browserProfilePath"),
      });
    return { downloadsPath: text("downloadsPath") };
  }

  async create(record: EnvironmentRecord): Promise<void> {
    this.requireShell();
    await this.createRoot({ ...record, rootPath: "" });
    await this.writeMeta(record.environmentId);
  }

  async writeMeta(id: string): Promise<void> {
    const record = this.deps.environments.get(id);
    if (!record) return;
    const json = JSON.stringify(
      { ...record, bridgePolicy: { ...record.bridgePolicy, grants: record.bridgePolicy.grants.length } },
      null,
      2,
    );
    try {
      await this.deps.invoke("environment_write_meta", { environmentId: id, json });
    } catch {
      // the metadata is a convenience copy; the record in storage is what counts
    }
  }

  // ---- live browsers

  private forget(id: string): void {
    this.live.get(id)?.downloadSession?.close();
    this.live.delete(id);
  }

  /** Keeps a browser-target session that sends downloads to the workspace; true while one holds. */
  private async holdDownloads(live: LiveBrowser): Promise<boolean> {
    if (live.downloadSession && !live.downloadSession.isClosed) return true;
    live.downloadSession = null;
    if (!live.downloadsPath) return false;
    const session = await this.deps.cdp.browserSession(live.port);
    if (!session) return false;
    if (await session.setDownloadPath(live.downloadsPath)) {
      live.downloadSession = session;
      return true;
    }
    session.close();
    return false;
  }

  private async adopt(record: EnvironmentRecord, port: number): Promise<LiveBrowser> {
    const pid =
      record.browserPid && (await this.processes.alive(record.browserPid))
        ? record.browserPid
        : await this.processes.profileOwner(record.environmentId);
    const { downloadsPath } = await this.createRoot(record);
    const live: LiveBrowser = {
      pid,
      port,
      startedAt: this.deps.now(),
      downloadsPath,
      surfaces: [],
      downloadSession: null,
    };
    this.live.set(record.environmentId, live);
    return live;
  }

  /** The top-level windows of the browser's process tree, largest first, noted in the world model. */
  private async browserWindows(environmentId: string, pid: number) {
    let tree: number[] = [];
    try {
      const listed = await this.deps.invoke<unknown>("environment_list_processes", { rootPid: pid });
      if (Array.isArray(listed)) tree = listed.filter((entry): entry is number => typeof entry === "number");
    } catch {
      tree = [];
    }
    const pids = new Set(tree.length > 0 ? tree : [pid]);
    try {
      await this.deps.refreshNativeWindows();
    } catch {
      // the last list stands
    }
    const windows = this.deps
      .nativeWindows()
      .filter((window) => window.native_pid !== undefined && pids.has(window.native_pid))
      .sort((a, b) => b.bounds.width * b.bounds.height - a.bounds.width * a.bounds.height);
    for (const window of windows)
      if (window.native_hwnd !== undefined)
        this.deps.upsertLocation(window.native_hwnd, window.title, window.process_name, window.bounds, environmentId);
    return windows;
  }

  private async buildSurfaces(record: EnvironmentRecord, live: LiveBrowser): Promise<WorkspaceSurface[]> {
    const id = record.environmentId;
    const targets = await this.deps.cdp.listPageTargets(live.port);
    const windows = live.pid ? await this.browserWindows(id, live.pid) : [];
    const nativeWindowId = windows[0]?.id;
    const surfaces: WorkspaceSurface[] = targets.map((target) => ({
      surfaceId: surfaceIdFor(id, target.id),
      environmentId: id,
      driverId: this.id,
      title: target.title || target.url || UNTITLED_PAGE,
      url: target.url,
      cdpTargetId: target.id,
      cdpPort: live.port,
      ...(nativeWindowId ? { nativeWindowId } : {}),
      ...(live.pid ? { processId: live.pid } : {}),
    }));
    if (live.primaryTargetId && !surfaces.some((surface) => surface.cdpTargetId === live.primaryTargetId))
      delete live.primaryTargetId;
    const primary = surfaces.findIndex((surface) => surface.cdpTargetId === live.primaryTargetId);
    if (primary > 0) surfaces.unshift(...surfaces.splice(primary, 1));
    else if (primary < 0 && surfaces[0]) live.primaryTargetId = surfaces[0].cdpTargetId;
    live.surfaces = surfaces;
    await this.holdDownloads(live);
    return surfaces;
  }

  private async rebuild(record: EnvironmentRecord, live: LiveBrowser): Promise<WorkspaceSurface[]> {
    const surfaces = await this.buildSurfaces(record, live);
    this.deps.registerSessions(record.environmentId, surfaces);
    return surfaces;
  }

  private sessionOf(record: EnvironmentRecord, live: LiveBrowser, surfaces: WorkspaceSurface[]): RuntimeSession {
    return {
      environmentId: record.environmentId,
      driverId: this.id,
      startedAt: live.startedAt,
      cdpPort: live.port,
      ...(live.pid ? { processId: live.pid } : {}),
      surfaces,
    };
  }

  // ---- start and stop

  async start(record: EnvironmentRecord): Promise<RuntimeSession> {
    this.requireShell();
    if (record.cdpPort === undefined)
      throw environmentError("environment_start_failed", "workspace has no debug port allocated.");
    const id = record.environmentId;
    const known = this.live.get(id);
    if (known && (await this.processes.portAnswers(record.cdpPort)))
      return this.sessionOf(record, known, await this.rebuild(record, known));

    const notes = new RepairNotes(() => this.deps.environments, id, "start_repair");
    // Asked before the attempts but thrown only at a launch: adopting a running browser needs none installed.
    const chosen = await this.browserFor(record).catch((error: unknown) => asError(error));
    const acquired = await acquireBrowser(
      this.deps,
      this.processes,
      {
        record,
        notes,
        browser: () => {
          if (chosen instanceof Error) throw chosen;
          return chosen;
        },
      },
      record.cdpPort,
    );
    const current = this.deps.environments.get(id) ?? record;
    const { downloadsPath } = await this.createRoot(current);
    this.forget(id);
    const live: LiveBrowser = {
      pid: acquired.pid,
      port: acquired.port,
      startedAt: this.deps.now(),
      downloadsPath,
      surfaces: [],
      downloadSession: null,
    };
    this.live.set(id, live);

    const measured = await this.deps.cdp.probeRuntime(live.port);
    const support = (yes: boolean): ProbeSupport => (yes ? "supported_page_content" : "unsupported");
    const probe: RuntimeProbe = {
      backgroundInput: support(measured.input),
      programmaticCapture: support(measured.capture),
      downloadRedirect: measured.reachable ? support(await this.holdDownloads(live)) : "unprobed",
      probedAt: this.deps.now(),
    };
    if (measured.input && measured.capture && !(chosen instanceof Error)) this.verified.add(chosen.processName);

    const surfaces = await this.buildSurfaces(current, live);
    if (surfaces.length === 0)
      throw environmentError("environment_surface_missing", "the workspace browser has no page to act on.");
    this.deps.registerSessions(id, surfaces);
    await this.writeMeta(id);
    return { ...this.sessionOf(current, live, surfaces), probe };
  }

  async stop(record: EnvironmentRecord): Promise<void> {
    const id = record.environmentId;
    this.deps.unregisterSessions(id);
    const pid =
      this.live.get(id)?.pid || record.browserPid || (this.deps.isShell() ? await this.processes.profileOwner(id) : 0);
    this.forget(id);
    if (!pid) return;
    try {
      await this.deps.invoke("environment_stop_browser", { pid });
    } catch (error) {
      throw new Error(`stop failed: ${errorText(error)}`);
    }
  }

  // ---- inspect and repair

  async inspect(record: EnvironmentRecord, options: { light: boolean }): Promise<EnvironmentInspection> {
    const id = record.environmentId;
    let storageBytes: number | undefined;
    if (!options.light) {
      try {
        const size = await this.deps.invoke<unknown>("environment_dir_size", { environmentId: id });
        if (typeof size === "number") storageBytes = size;
      } catch {
        storageBytes = undefined;
      }
    }
    const sized = storageBytes === undefined ? {} : { storageBytes };
    let live = this.live.get(id);
    if (!live) {
      if (
        record.state === "created" ||
        record.cdpPort === undefined ||
        !(await this.processes.portAnswers(record.cdpPort))
      )
        return { state: record.state === "created" ? "created" : "stopped", surfaces: [], ...sized };
      live = await this.adopt(record, record.cdpPort);
    }
    if (!(await this.processes.portAnswers(live.port))) {
      if ((await this.processes.alive(live.pid)) || (await this.processes.profileOwner(id)) > 0)
        return {
          state: "degraded",
          detail: "The workspace browser is running but not answering on its debug port.",
          surfaces: [],
          ...sized,
          browserAlive: true,
        };
      this.forget(id);
      this.deps.unregisterSessions(id);
      return {
        state: "stopped",
        detail: "The workspace browser was closed.",
        surfaces: [],
        ...sized,
        browserAlive: false,
      };
    }
    return { state: "ready", surfaces: await this.rebuild(record, live), ...sized, browserAlive: true };
  }

  async listSurfaces(record: EnvironmentRecord): Promise<WorkspaceSurface[]> {
    const live = this.live.get(record.environmentId);
    return live ? this.rebuild(record, live) : [];
  }

  async recover(record: EnvironmentRecord, reason: string): Promise<RecoveryResult> {
    this.requireShell();
    const id = record.environmentId;
    const notes = new RepairNotes(() => this.deps.environments, id, "runtime_repair");
    const port = this.live.get(id)?.port ?? record.cdpPort;
    if (port !== undefined && (await this.deps.cdp.browserAnswers(port))) {
      let pages = await this.deps.cdp.listPageTargets(port);
      let kind: RecoveryResult["kind"] = "rebound";
      if (pages.length === 0 && (await this.deps.cdp.createPage(port, "about:blank")) !== null) {
        notes.add(`the workspace browser had no page left (${reason}); opened a new one`);
        kind = "page_created";
        pages = await this.deps.cdp.listPageTargets(port);
      }
      if (pages.length > 0) {
        const live = this.live.get(id) ?? (await this.adopt(record, port));
        const surfaces = await this.rebuild(record, live);
        if (notes.notes.length === 0) notes.add(`rebound to ${surfaces.length} live page(s) after: ${reason}`);
        return { session: this.sessionOf(record, live, surfaces), repairs: notes.notes, kind };
      }
    }
    notes.add(`the workspace browser is not answering (${reason}); relaunching it`);
    this.forget(id);
    this.deps.unregisterSessions(id);
    const session = await this.start(this.deps.environments.get(id) ?? record);
    notes.add(`relaunched the workspace browser on port ${session.cdpPort} with ${session.surfaces.length} page(s)`);
    return { session, repairs: notes.notes, kind: "relaunched" };
  }

  async reset(record: EnvironmentRecord, options: { deleteFiles: boolean }): Promise<void> {
    await this.stop(record).catch(() => undefined);
    await this.deps.invoke("environment_reset_profile", {
      environmentId: record.environmentId,
      deleteFiles: options.deleteFiles === true,
    });
    this.deps.removeLocations(record.environmentId);
  }

  async delete(record: EnvironmentRecord): Promise<void> {
    await this.stop(record).catch(() => undefined);
    await this.deps.invoke("environment_delete_root", { environmentId: record.environmentId });
    this.deps.removeLocations(record.environmentId);
  }

  async setWindowState(record: EnvironmentRecord, state: string): Promise<boolean> {
    const live = this.live.get(record.environmentId);
    const target = live?.primaryTargetId ?? live?.surfaces[0]?.cdpTargetId;
    if (!live || !target) return false;
    return this.deps.cdp.setWindowState(live.port, target, state === "minimized" ? "minimized" : "normal");
  }

  // ---- pages

  private async withPage<T>(
    surface: WorkspaceSurface,
    use: (session: CdpPageSession) => Promise<T>,
  ): Promise<T | null> {
    if (surface.cdpPort === undefined || !surface.cdpTargetId) return null;
    const session = await this.deps.cdp.connectToTarget(surface.cdpPort, surface.cdpTargetId);
    if (!session) return null;
    try {
      return await use(session);
    } finally {
      session.close();
    }
  }

  async capture(surface: WorkspaceSurface) {
    const png = await this.withPage(surface, (session) => session.captureScreenshot()).catch(() => null);
    return png
      ? { base64Png: png, source: "cdp_page" as const, surfaceId: surface.surfaceId, capturedAt: this.deps.now() }
      : null;
  }

  async readPageText(surface: WorkspaceSurface) {
    const read = await this.withPage(surface, async (session) => {
      const text = await session.innerText();
      if (text === null) return null;
      const info = await session.pageInfo();
      return { text, url: info?.url ?? "", title: info?.title ?? "" };
    }).catch(() => null);
    return read ?? null;
  }

  // ---- actions

  async execute(surface: WorkspaceSurface, action: string, params: Params, actor: Actor): Promise<DriverActionResult> {
    const stamp = (outcome: ActionOutcome): DriverActionResult => ({ ...outcome, timestamp: this.deps.now() });
    if (action === "wait")
      return stamp(await plainWait(this.deps.runWait, params, (ms) => `wait skipped by user after ${ms}ms budget`));
    const session =
      surface.cdpPort !== undefined && surface.cdpTargetId
        ? await this.deps.cdp.connectToTarget(surface.cdpPort, surface.cdpTargetId)
        : null;
    if (!session)
      return stamp(
        failed(
          "environment_surface_missing: the workspace page is no longer reachable (browser closed or tab gone).",
          "resolution",
        ),
      );
    try {
      if (action !== "navigate" && !(await session.isResponsive())) {
        await session.reload(RELOAD_TIMEOUT_MS);
        if (!(await session.isResponsive()))
          return stamp(
            failed(
              "environment_surface_missing: the workspace page crashed and did not come back after a reload.",
              "resolution",
            ),
          );
        this.deps.environments.appendAudit(surface.environmentId, "runtime_repair", {
          note: `reloaded a crashed page (${surface.title})`,
        });
      }
      if (action === "wait_for")
        return stamp(await waitFor({ session, runWait: this.deps.runWait, now: this.deps.now }, params));
      if (isPageAction(action)) {
        const gate = actor.kind === "user" ? {} : { gate: actor.gate };
        const key = surface.cdpTargetId ?? surface.surfaceId;
        let lock = this.pageLocks.get(key);
        if (!lock) {
          // Pages come and go; the oldest lock gives way past the bound, long after its page closed.
          if (this.pageLocks.size >= MAX_PAGE_LOCKS) this.pageLocks.delete(this.pageLocks.keys().next().value!);
          this.pageLocks.set(key, (lock = new InputLock()));
        }
        const context = { session, sleep: this.deps.sleep, surfaceId: surface.surfaceId, lock, ...gate };
        return stamp(await PAGE_ACTIONS[action](context, params));
      }
      return stamp(failed(`driver_action_unsupported: cdp-browser does not realize "${action}".`, "policy"));
    } catch (error) {
      return stamp(failed(`cdp-browser ${action}: ${errorText(error)}`));
    } finally {
      session.close();
    }
  }
}
