// The update checker: whether the maker hosts a newer installer than the one this installation
// has seen, announced once per build, and installed on request through the updater plugin.

import { type InstallerMetadata, type UpdateWatermark, decideUpdate, installerMetadataOf } from "./updateDecision";
import { ListenerSet } from "../common/listenerSet";
import { errorText } from "../common/errorText";
import { type TimerApi, browserTimers } from "../common/clock";

export const UPDATE_KEYS = {
  installDate: "corvanthe_halyx_install_date_v1",
  lastSeen: "corvanthe_halyx_update_last_seen_v1",
  lastAutocheck: "corvanthe_halyx_update_last_autocheck_v1",
  deferredUntil: "corvanthe_halyx_update_deferred_until_v1",
  skipped: "corvanthe_halyx_update_skipped_v1",
  notified: "corvanthe_halyx_update_notified_v1",
} as const;

export const INSTALLER_PATH = "Installers/corvanthe-halyx-latest.exe";
export const MANIFEST_PATH = "Installers/halyx-latest.json";
export const DAY_MS = 24 * 60 * 60 * 1000;
export const HEAD_TIMEOUT_MS = 10000;
/** The manifest GET ends like the HEAD: a host that never answers must not hold the start-up inits after it. */
export const MANIFEST_TIMEOUT_MS = 10000;
export const NO_UPDATE_HOST = "No update host is set for this run.";

export type UpdateStatus =
  | "idle"
  | "checking"
  | "update_available"
  | "up_to_date"
  | "downloading"
  | "installing"
  | "ready_to_relaunch"
  | "error";

export interface AvailableBuild extends InstallerMetadata {
  installerUrl: string;
  manifestVersion?: string;
}

export interface UpdateCheckerState {
  status: UpdateStatus;
  lastCheckedAt: number | null;
  installedAt: string;
  currentVersion: string;
  latest: AvailableBuild | null;
  degradedMetadata: boolean;
  error?: string;
  progress?: number;
}

export interface HeadAnswer {
  status: number;
  headers: Record<string, unknown>;
}

export type UpdaterProgress =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export interface UpdateCheckerDeps {
  storage: () => Storage | undefined;
  now: () => number;
  isShell: () => boolean;
  /** The maker's web origin ("https://host/"); empty means no check sends a request. */
  makerOrigin: () => string;
  currentVersion: () => Promise<string>;
  /** In the shell `native_fetch_head`, else the page's HEAD fetch; rejects with the failure's text. */
  head: (url: string, timeoutMs: number) => Promise<HeadAnswer>;
  /** GET of the release manifest, abandoned when the signal aborts; any failure rejects. */
  getJson: (url: string, signal: AbortSignal) => Promise<{ ok: boolean; json: unknown }>;
  notify: (input: { kind: string; severity: "info"; title: string; body: string }) => void;
  log: (level: "error" | "warn" | "info", source: string, message: string, detail?: string) => void;
  updater: {
    check(): Promise<{ version: string } | null>;
    downloadAndInstall(onProgress: (event: UpdaterProgress) => void): Promise<void>;
  };
  restart: () => Promise<void>;
  openUrl: (url: string) => void;
  /** Shows a build's date in the user's locale. */
  localDate?: (time: number) => string;
  /** Bounds the manifest GET; the page's timers when absent. */
  timers?: TimerApi;
}

const BUSY: UpdateStatus[] = ["checking", "downloading", "installing", "ready_to_relaunch"];

interface BuildRecord {
  lastModified?: string;
  etag?: string;
}

function readJsonRecord<T>(storage: Storage | undefined, key: string): T | null {
  try {
    const text = storage?.getItem(key);
    if (text === null || text === undefined) return null;
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as T) : null;
  } catch {
    return null;
  }
}

export function makerHostOf(origin: string): string {
  try {
    return new URL(origin).hostname;
  } catch {
    return "";
  }
}

export class UpdateCheckerService {
  private state: UpdateCheckerState;
  private readonly listeners = new ListenerSet<UpdateCheckerState>();

  constructor(private readonly deps: UpdateCheckerDeps) {
    this.state = {
      status: "idle",
      lastCheckedAt: null,
      installedAt: this.ensureInstallDate(),
      currentVersion: "unknown",
      latest: null,
      degradedMetadata: false,
    };
    void this.readVersion();
  }

  getState = (): UpdateCheckerState => this.state;

  subscribe = (listener: (state: UpdateCheckerState) => void): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, this.state);

  makerHost(): string {
    return makerHostOf(this.deps.makerOrigin());
  }

  installerUrl(): string {
    const origin = this.deps.makerOrigin();
    return origin ? new URL(INSTALLER_PATH, origin).toString() : "";
  }

  async checkForUpdates(options: { silent?: boolean } = {}): Promise<void> {
    if (BUSY.includes(this.state.status)) return;
    this.ensureInstallDate();
    const origin = this.deps.makerOrigin();
    if (!origin) {
      // A run without an update host (test automation) asks no one and logs nothing.
      this.set(options.silent ? { status: "idle" } : { status: "error", error: NO_UPDATE_HOST });
      return;
    }
    this.set({ status: "checking", error: undefined });
    const host = this.makerHost();
    try {
      await this.readVersion();
      const installerUrl = this.installerUrl();
      const installer = await this.readInstaller(installerUrl, host);
      const manifestVersion = await this.readManifestVersion(new URL(MANIFEST_PATH, origin).toString());
      const decision = decideUpdate({
        installDate: this.state.installedAt,
        watermark: readJsonRecord<UpdateWatermark>(this.storage(), UPDATE_KEYS.lastSeen),
        installer,
        manifestVersion,
        currentVersion: this.state.currentVersion,
      });
      const now = this.deps.now();
      if (decision.update) {
        const latest: AvailableBuild = { ...installer, installerUrl };
        if (manifestVersion) latest.manifestVersion = manifestVersion;
        this.set({ status: "update_available", lastCheckedAt: now, latest, degradedMetadata: false });
        this.announce(latest, host);
      } else {
        this.set({ status: "up_to_date", lastCheckedAt: now, latest: null, degradedMetadata: decision.degraded });
      }
    } catch (error: unknown) {
      this.deps.log("error", "update.check", `Update check against ${host} failed`, errorText(error));
      if (options.silent) this.set({ status: "idle", lastCheckedAt: this.deps.now() });
      else this.set({ status: "error", error: errorText(error) });
    }
  }

  async bootCheck(): Promise<void> {
    this.ensureInstallDate();
    if (!this.deps.isShell() || !this.deps.makerOrigin()) return;
    const now = this.deps.now();
    const last = Number(this.read(UPDATE_KEYS.lastAutocheck));
    if (Number.isFinite(last) && last > 0 && now - last < DAY_MS) return;
    this.write(UPDATE_KEYS.lastAutocheck, String(now));
    await this.checkForUpdates({ silent: true });
  }

  acknowledge(): void {
    this.writeWatermark();
    this.set({ status: "up_to_date", latest: null });
  }

  defer(ms = DAY_MS): void {
    this.write(UPDATE_KEYS.deferredUntil, String(this.deps.now() + ms));
    // The same state in a new object, so views that compare snapshots look at the prompt again.
    this.set({});
  }

  skipThisBuild(): void {
    const latest = this.state.latest;
    if (latest)
      this.write(UPDATE_KEYS.skipped, JSON.stringify({ lastModified: latest.lastModified, etag: latest.etag }));
    this.acknowledge();
  }

  openInstallerDownload(): void {
    const url = this.state.latest?.installerUrl || this.installerUrl();
    if (url) this.deps.openUrl(url);
  }

  /**
   * The watermark moves to the offered build before installing, so the installed build counts as
   * seen; a failed download or install puts the previous one back, so the build is offered again.
   */
  async downloadAndInstall(): Promise<void> {
    const previous = this.read(UPDATE_KEYS.lastSeen);
    this.writeWatermark();
    if (!this.deps.isShell()) {
      this.openInstallerDownload();
      this.set({ status: "up_to_date", latest: null });
      return;
    }
    try {
      const offered = await this.deps.updater.check();
      if (!offered) {
        this.openInstallerDownload();
        this.set({ status: "up_to_date", latest: null });
        return;
      }
      this.set({ status: "downloading", progress: 0 });
      let total = 0;
      let downloaded = 0;
      await this.deps.updater.downloadAndInstall((event) => {
        if (event.event === "Started") {
          total = Number(event.data?.contentLength) || 0;
        } else if (event.event === "Progress") {
          downloaded += Number(event.data?.chunkLength) || 0;
          this.set({ progress: total > 0 ? Math.min(1, downloaded / total) : 0 });
        } else if (event.event === "Finished") {
          this.set({ status: "installing", progress: 1 });
        }
      });
      this.set({ status: "ready_to_relaunch" });
      await this.deps.restart();
    } catch (error: unknown) {
      if (this.state.status !== "ready_to_relaunch") this.restoreWatermark(previous);
      this.deps.log("error", "update.install", "Update download/install failed", errorText(error));
      this.set({ status: "error", error: errorText(error) });
    }
  }

  // ---- reading the host

  private async readInstaller(installerUrl: string, host: string): Promise<InstallerMetadata> {
    const answer = await this.deps.head(`${installerUrl}?ts=${this.deps.now()}`, HEAD_TIMEOUT_MS);
    if (answer.status === 404) throw new Error(`Installer not found on ${host}.`);
    if (answer.status < 200 || answer.status > 299) throw new Error(`${host} returned HTTP ${answer.status}`);
    return installerMetadataOf(answer.headers ?? {});
  }

  private async readManifestVersion(url: string): Promise<string | undefined> {
    const timers = this.deps.timers ?? browserTimers;
    const abort = new AbortController();
    let timer: unknown;
    // Settles at the time-out even when the GET ignores the abort.
    const expired = new Promise<never>((_resolve, reject) => {
      timer = timers.setTimeout(() => {
        abort.abort();
        reject(new Error("The release manifest did not answer in time."));
      }, MANIFEST_TIMEOUT_MS);
    });
    try {
      const answer = await Promise.race([this.deps.getJson(`${url}?ts=${this.deps.now()}`, abort.signal), expired]);
      if (!answer.ok) return undefined;
      const version = (answer.json as { version?: unknown } | null)?.version;
      return typeof version === "string" ? version : undefined;
    } catch {
      return undefined;
    } finally {
      timers.clearTimeout(timer);
    }
  }

  private async readVersion(): Promise<void> {
    if (this.state.currentVersion !== "unknown") return;
    try {
      const version = (await this.deps.currentVersion()).trim();
      if (version) this.set({ currentVersion: version });
    } catch {
      // stays "unknown"
    }
  }

  // ---- records

  private announce(latest: AvailableBuild, host: string): void {
    const notified = readJsonRecord<BuildRecord>(this.storage(), UPDATE_KEYS.notified);
    if (notified && notified.lastModified === latest.lastModified && notified.etag === latest.etag) return;
    this.write(UPDATE_KEYS.notified, JSON.stringify({ lastModified: latest.lastModified, etag: latest.etag }));
    const published = this.publishedText(latest);
    this.deps.notify({
      kind: "update_available",
      severity: "info",
      title: "Update available",
      body: `A newer Halyx build is hosted on ${host}${published ? ` (published ${published})` : ""}. Open Settings → Data & Alerts to install it.`,
    });
  }

  /** The build's local date, or "" when it has none readable. */
  publishedText(latest: Pick<AvailableBuild, "lastModified"> | null): string {
    const time = latest?.lastModified ? Date.parse(latest.lastModified) : NaN;
    if (!Number.isFinite(time)) return "";
    return this.deps.localDate ? this.deps.localDate(time) : new Date(time).toLocaleDateString();
  }

  isDeferred(now: number): boolean {
    const until = Number(this.read(UPDATE_KEYS.deferredUntil));
    return Number.isFinite(until) && now < until;
  }

  isSkipped(latest: AvailableBuild): boolean {
    const record = readJsonRecord<BuildRecord>(this.storage(), UPDATE_KEYS.skipped);
    if (!record) return false;
    if (latest.lastModified) return record.lastModified === latest.lastModified;
    return latest.etag !== undefined && latest.etag === record.etag;
  }

  private writeWatermark(): void {
    const latest = this.state.latest;
    if (!latest) return;
    const watermark: UpdateWatermark = {
      lastModified: latest.lastModified ?? "",
      etag: latest.etag ?? "",
      contentLength: latest.contentLength ?? null,
      seenAt: new Date(this.deps.now()).toISOString(),
    };
    this.write(UPDATE_KEYS.lastSeen, JSON.stringify(watermark));
  }

  private restoreWatermark(previous: string | null): void {
    if (previous === null) this.remove(UPDATE_KEYS.lastSeen);
    else this.write(UPDATE_KEYS.lastSeen, previous);
  }

  private ensureInstallDate(): string {
    const stored = this.read(UPDATE_KEYS.installDate);
    if (stored && Number.isFinite(Date.parse(stored))) return stored;
    const now = new Date(this.deps.now()).toISOString();
    this.write(UPDATE_KEYS.installDate, now);
    return now;
  }

  private storage(): Storage | undefined {
    return this.deps.storage();
  }

  private read(key: string): string | null {
    try {
      return this.storage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  private write(key: string, value: string): void {
    try {
      this.storage()?.setItem(key, value);
    } catch {
      // a full or blocked storage keeps the record for this page only
    }
  }

  private remove(key: string): void {
    try {
      this.storage()?.removeItem(key);
    } catch {
      // as above
    }
  }

  private set(patch: Partial<UpdateCheckerState>): void {
    this.state = { ...this.state, ...patch };
    this.emit();
  }

  private emit(): void {
    this.listeners.notify(this.state);
  }
}

/** Whether the banner asks: an available build, not deferred, not skipped. */
export function shouldPromptForUpdate(
  state: UpdateCheckerState,
  now: number,
  checker: Pick<UpdateCheckerService, "isDeferred" | "isSkipped">,
): boolean {
  if (state.status !== "update_available" || !state.latest) return false;
  return !checker.isDeferred(now) && !checker.isSkipped(state.latest);
}
