// The tracked sessions: one per window the user (or the dialog guard) tracks, and one per page of
// a running Private Workspace; the window groups; and the choice of the window an action targets
// when a step names none.

import type { Clock } from "../common/clock";
import { ListenerSet, type Listener } from "../common/listenerSet";
import type { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import type { TrackedWindow } from "./windowRegistry";
import { programName } from "./windowProgram";

export const MAX_SESSIONS = 8;

export interface DesktopSession {
  id: string;
  target_window_id: string;
  target_title: string;
  target_process: string;
  started_at: number;
  last_action_at: number | null;
  action_count: number;
  state: "active";
  scope?: "environment";
  environment_id?: string;
  driver_id?: string;
  native_window_id?: string;
}

/** A page of a running Private Workspace, as its sessions mirror it. */
export interface EnvironmentSurface {
  surfaceId: string;
  title: string;
  driverId: string;
  nativeWindowId?: string;
}

export interface DesktopSessionsDeps {
  clock: Clock;
  world: Pick<DesktopWorldModelService, "ensureLoaded" | "upsertLocation" | "appendTimeline">;
  /** Dialog sessions sit outside the cap. */
  isDialog(windowId: string): boolean;
}

const lastActive = (session: DesktopSession) => session.last_action_at ?? session.started_at;

function mostRecent(list: DesktopSession[]): DesktopSession | undefined {
  return [...list].sort((a, b) => lastActive(b) - lastActive(a))[0];
}

const isNativeSession = (session: DesktopSession) => session.target_window_id.startsWith("native_");

export class DesktopSessions {
  /** By the tracked window's id (a workspace page's surface id for workspace sessions). */
  private readonly sessions = new Map<string, DesktopSession>();
  private readonly groups = new Map<string, unknown>();
  private readonly listeners = new ListenerSet<DesktopSession[]>();
  private counter = 0;

  constructor(private readonly deps: DesktopSessionsDeps) {}

  /** A copy of the window's session. */
  get(windowId: string): DesktopSession | undefined {
    const session = this.sessions.get(windowId);
    return session ? { ...session } : undefined;
  }

  has(windowId: string): boolean {
    return this.sessions.has(windowId);
  }

  /** Drops the window's session without telling the listeners; the caller notifies. */
  forget(windowId: string): void {
    this.sessions.delete(windowId);
  }

  notify(): void {
    this.listeners.notify(this.getAllSessionsSync());
  }

  subscribe = (listener: Listener<DesktopSession[]>): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, this.getAllSessionsSync());

  /** Tracks the window, and records the tracking of a native one in the world model. */
  async start(windowId: string, window: TrackedWindow | undefined): Promise<DesktopSession> {
    // Dialog sessions sit outside the cap; workspace sessions count.
    const counted = [...this.sessions.keys()].filter((id) => !this.deps.isDialog(id)).length;
    if (counted >= MAX_SESSIONS) throw new Error("Maximum concurrent sessions (8) reached.");
    if (!window) throw new Error(`Window ${windowId} not found`);
    const session = this.add(window);
    if (window.native_hwnd !== undefined) {
      const { world } = this.deps;
      await world.ensureLoaded();
      const location = world.upsertLocation(window.native_hwnd, window.title, window.process_name, {
        width: window.bounds.width,
        height: window.bounds.height,
      });
      world.appendTimeline({
        ts: this.deps.clock.now(),
        type: "track",
        locationId: location.id,
        outcome: "ok",
        note: "",
      });
    }
    return { ...session };
  }

  add(window: TrackedWindow): DesktopSession {
    const now = this.deps.clock.now();
    const session: DesktopSession = {
      id: `da_${now}_${++this.counter}`,
      target_window_id: window.id,
      target_title: window.title,
      target_process: window.process_name,
      started_at: now,
      last_action_at: null,
      action_count: 0,
      state: "active",
    };
    this.sessions.set(window.id, session);
    this.notify();
    return session;
  }

  /** The keys of the host sessions Stop ends: all of them, or the one with this key or id. */
  hostSessionKeys(id?: string): string[] {
    return [...this.sessions]
      .filter(([key, s]) => s.scope !== "environment" && (id === undefined || key === id || s.id === id))
      .map(([key]) => key);
  }

  /** Counts one action on the window's session. */
  noteAction(windowId: string): void {
    const session = this.sessions.get(windowId);
    if (!session) return;
    session.last_action_at = this.deps.clock.now();
    session.action_count += 1;
    this.notify();
  }

  // ---- workspace sessions

  /** Mirrors a running workspace's pages as sessions, keeping what is known of pages seen before. */
  registerEnvironmentSessions(environmentId: string, surfaces: EnvironmentSurface[]): void {
    const now = this.deps.clock.now();
    const listed = new Set(surfaces.map((surface) => surface.surfaceId));
    for (const [key, s] of this.sessions)
      if (s.scope === "environment" && s.environment_id === environmentId && !listed.has(key))
        this.sessions.delete(key);
    for (const surface of surfaces) {
      const known = this.sessions.get(surface.surfaceId);
      const session: DesktopSession = {
        id: surface.surfaceId,
        target_window_id: surface.surfaceId,
        target_title: surface.title,
        target_process: surface.driverId,
        started_at: known?.started_at ?? now,
        last_action_at: known?.last_action_at ?? null,
        action_count: known?.action_count ?? 0,
        state: "active",
        scope: "environment",
        environment_id: environmentId,
        driver_id: surface.driverId,
      };
      if (surface.nativeWindowId) session.native_window_id = surface.nativeWindowId;
      this.sessions.set(surface.surfaceId, session);
    }
    this.notify();
  }

  unregisterEnvironmentSessions(environmentId: string): void {
    for (const [key, s] of this.sessions)
      if (s.scope === "environment" && s.environment_id === environmentId) this.sessions.delete(key);
    this.notify();
  }

  touchEnvironmentSession(surfaceId: string): void {
    if (this.sessions.get(surfaceId)?.scope !== "environment") return;
    this.noteAction(surfaceId);
  }

  // ---- reading

  /** The most recently used tracked window, of `program` only when one is named. */
  pickActiveTargetWindowId(preferNative: boolean, program = ""): string | null {
    const host = this.hostSessionsOf(program);
    const natives = host.filter(isNativeSession);
    const chosen = preferNative && natives.length ? mostRecent(natives) : mostRecent(host);
    return chosen?.target_window_id ?? null;
  }

  /** The most recently used tracked native window, of `program` only when one is named. */
  getBestNativeSessionWindowId(program = ""): string | null {
    return mostRecent(this.hostSessionsOf(program).filter(isNativeSession))?.target_window_id ?? null;
  }

  /** The program of a tracked window, as it was when the user tracked it; "" when it has no session. */
  programOf(windowId: string): string {
    const session = this.sessions.get(windowId);
    return session && session.scope !== "environment" ? programName(session.target_process) : "";
  }

  private hostSessionsOf(program: string): DesktopSession[] {
    const host = this.getHostSessionsSync();
    return program === "" ? host : host.filter((s) => programName(s.target_process) === program);
  }

  getHostSessionsSync(): DesktopSession[] {
    return this.getAllSessionsSync().filter((s) => s.scope !== "environment");
  }

  getAllSessionsSync(): DesktopSession[] {
    return [...this.sessions.values()].map((s) => ({ ...s }));
  }

  /** The sessions by key, copied. */
  byKey(): Record<string, DesktopSession> {
    return Object.fromEntries([...this.sessions].map(([id, s]) => [id, { ...s }]));
  }

  // ---- window groups

  setGroup(name: string, value: unknown): void {
    this.groups.set(name, value);
  }

  removeGroup(name: string): void {
    this.groups.delete(name);
  }

  getGroups(): Record<string, unknown> {
    return Object.fromEntries(this.groups);
  }
}
