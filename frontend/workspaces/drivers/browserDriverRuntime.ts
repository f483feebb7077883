// What the browser driver borrows: the native door, the desktop service's window list and
// workspace sessions, the world model's workspace locations, the run waits, the clock, the
// environment service's records and the DevTools client. The composition reads the services
// lazily, since they are built after the driver.

import type { RunWaitService } from "../../plan/runWaitService";
import type { CdpBrowserService } from "../cdpClient";
import type { CdpPageSession } from "../cdpPageSession";
import type { WorkspaceSurface } from "../environmentDrivers";
import type { EnvironmentRecord } from "../environmentRecord";

/** A native top-level window as the desktop service lists it. */
export interface BrowserWindowRow {
  id: string;
  title: string;
  process_name: string;
  bounds: { width: number; height: number };
  native_hwnd?: number;
  native_pid?: number;
}

export interface BrowserDriverRuntime {
  isShell(): boolean;
  isWindows(): boolean;
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  refreshNativeWindows(): Promise<unknown>;
  nativeWindows(): BrowserWindowRow[];
  registerSessions(environmentId: string, surfaces: WorkspaceSurface[]): void;
  unregisterSessions(environmentId: string): void;
  upsertLocation(
    hwnd: number,
    title: string,
    processName: string,
    bounds: { width: number; height: number },
    environmentId: string,
  ): void;
  removeLocations(environmentId: string): void;
  runWait: Pick<RunWaitService, "hold" | "begin">;
  sleep(ms: number): Promise<void>;
  now(): number;
}

/** The environment service as the driver sees it. */
export interface DriverEnvironments {
  get(id: string): EnvironmentRecord | null;
  list(): EnvironmentRecord[];
  setPaths(id: string, paths: { rootPath: string; browserProfilePath?: string }): unknown;
  reallocatePort(id: string, avoid?: readonly number[]): number;
  appendAudit(id: string, type: string, payload?: Record<string, unknown>): void;
}

export interface BrowserDriverDeps extends BrowserDriverRuntime {
  /** Read at each use: the service is built after its drivers. */
  readonly environments: DriverEnvironments;
  readonly cdp: CdpBrowserService;
}

/** The driver's memory of a running workspace browser. */
export interface LiveBrowser {
  pid: number;
  port: number;
  startedAt: number;
  downloadsPath: string;
  surfaces: WorkspaceSurface[];
  primaryTargetId?: string;
  /**
   * The browser-target session that set the download folder: Chromium keeps the setting only
   * while it is open, so it lives as long as the live browser.
   */
  downloadSession: CdpPageSession | null;
}

export interface DriverActionResult {
  success: boolean;
  message: string;
  failureReason?: "execution" | "resolution" | "verification" | "policy";
  timestamp: number;
  meta?: { elementResolved: boolean; elementMethod: string };
}

/** The notes of one start or repair: listed for the user and audited as they happen. */
export class RepairNotes {
  readonly notes: string[] = [];

  constructor(
    private readonly environments: () => DriverEnvironments,
    private readonly environmentId: string,
    private readonly defaultType: string,
  ) {}

  add(note: string, type = this.defaultType): void {
    this.notes.push(note);
    try {
      this.environments().appendAudit(this.environmentId, type, { note });
    } catch {
      // audit writes never fail a start
    }
  }
}
