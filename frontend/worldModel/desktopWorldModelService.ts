// The desktop world model: the places the user works in (tracked windows as locations with stable
// fingerprints, grouped under programs and sites), a short timeline, and what was learnt there.
// Kept in the shell's settings.json under its own key (its own store handle; the shell holds one
// in-memory file per path, so both handles' saves keep each other's keys), else in local storage.

import type { Clock, TimerApi } from "../common/clock";
import { DebouncedWriter } from "../common/debouncedWriter";
import type { StoreHandle, StoreLoadOptions } from "../shell/native";
import { buildWorldMatrixPrompt, confidenceOf, rankMethods, readinessWaitMs, resolutionHint } from "./worldLearning";
import {
  ACTION_RETRY_LIMIT,
  type DesktopWorldState,
  LEARNING_LIMIT,
  type LocationLearning,
  type RandomText,
  TIMELINE_LIMIT,
  UI_ELEMENT_LIMIT,
  type UiElementMemory,
  WORLD_KEY,
  type WorldEntity,
  type WorldLocation,
  type WorldScope,
  type WorldTimelineEntry,
  buildFingerprint,
  buildScopedFingerprint,
  freshWorldState,
  linkLocation,
  locationMatchesScope,
  normalizeLoadedState,
  randomBase36,
  rebuildEntities,
} from "./worldState";

export {
  STATIC_RESOLUTION_ORDER,
  buildFingerprint,
  buildScopedFingerprint,
  locationMatchesScope,
  locationScope,
  normalizeLoadedState,
} from "./worldState";
export { buildWorldMatrixPrompt } from "./worldLearning";

export const WORLD_STORE_FILE = "settings.json";
const SAVE_DELAY_MS = 300;

export interface DesktopWorldModelDeps {
  isShell: () => boolean;
  openStore: (path: string, options: StoreLoadOptions) => Promise<StoreHandle>;
  storage: () => Storage | undefined;
  clock: Clock;
  timers: TimerApi;
  random?: RandomText;
}

export interface NativeWindowLike {
  id: string;
  title: string;
  process_name: string;
  bounds: { width: number; height: number };
}

export interface ElementObservation {
  automationId?: string | null;
  name?: string | null;
  controlType?: string | null;
  frameworkId?: string | null;
}

export interface WorldAnchor {
  location?: WorldLocation;
  program?: WorldEntity;
  site?: WorldEntity;
  confidence: "high" | "medium" | "low";
}

export class DesktopWorldModelService {
  private state: DesktopWorldState;
  private loading: Promise<DesktopWorldState> | null = null;
  private store: StoreHandle | null = null;
  private readonly writer: DebouncedWriter;
  private readonly random: RandomText;

  constructor(private readonly deps: DesktopWorldModelDeps) {
    this.random = deps.random ?? randomBase36;
    this.state = freshWorldState(deps.clock.now(), this.random);
    this.writer = new DebouncedWriter(deps.timers, SAVE_DELAY_MS, () => void this.write());
  }

  ensureLoaded(): Promise<DesktopWorldState> {
    this.loading ??= this.readStored();
    return this.loading;
  }

  load(): Promise<DesktopWorldState> {
    return this.ensureLoaded();
  }

  getState(): DesktopWorldState {
    return structuredClone(this.state);
  }

  /** A fresh world, saved: what tracking learned is gone here and in the stored copy. */
  async clear(): Promise<void> {
    await this.ensureLoaded();
    this.save(freshWorldState(this.deps.clock.now(), this.random));
  }

  save(state: DesktopWorldState): void {
    this.state = structuredClone(state);
    this.writer.schedule();
  }

  upsertLocation(
    hwnd: number,
    title: string,
    processName: string,
    boundsHint?: { width: number; height: number },
    scope?: WorldScope,
  ): WorldLocation {
    const now = this.deps.clock.now();
    const fingerprint = buildScopedFingerprint(scope, processName, title);
    const displayName = `${processName}: ${title}`.slice(0, 200);
    let location = this.state.locations.find(
      (entry) => entry.fingerprint === fingerprint && locationMatchesScope(entry, scope),
    );
    if (location) {
      location.lastNativeWindowId = `native_${hwnd}`;
      location.lastSeenAt = now;
      location.displayName = displayName;
      if (boundsHint) location.boundsHint = { ...boundsHint };
    } else {
      location = {
        id: `loc_${now}_${this.random(7)}`,
        fingerprint,
        displayName,
        lastNativeWindowId: `native_${hwnd}`,
        lastSeenAt: now,
        tags: [],
        scope: scope?.scope === "environment" ? "environment" : "host",
      };
      if (scope?.scope === "environment") location.environmentId = scope.environmentId;
      if (boundsHint) location.boundsHint = { ...boundsHint };
      this.state.locations.push(location);
    }
    linkLocation(this.state.entities, location, title);
    this.writer.schedule();
    return structuredClone(location);
  }

  syncFromNativeWindows(windows: NativeWindowLike[]): void {
    const now = this.deps.clock.now();
    let changed = false;
    for (const window of windows) {
      if (!window.id.startsWith("native_")) continue;
      const fingerprint = buildFingerprint(window.process_name, window.title);
      const location = this.state.locations.find((l) => l.fingerprint === fingerprint && l.scope === "host");
      if (!location) continue;
      location.lastNativeWindowId = window.id;
      location.lastSeenAt = now;
      location.displayName = `${window.process_name}: ${window.title}`.slice(0, 200);
      location.boundsHint = { width: window.bounds.width, height: window.bounds.height };
      linkLocation(this.state.entities, location, window.title);
      changed = true;
    }
    if (changed) this.writer.schedule();
  }

  resolveNativeId(fingerprint: string, scope?: WorldScope): { nativeWindowId: string; confidence: string } {
    const location = this.state.locations.find((l) => l.fingerprint === fingerprint && locationMatchesScope(l, scope));
    if (!location) return { nativeWindowId: "", confidence: "low" };
    return { nativeWindowId: location.lastNativeWindowId, confidence: confidenceOf(location, this.deps.clock.now()) };
  }

  findLocationByLastNativeWindowId(id: string, scope?: WorldScope): WorldLocation | undefined {
    const found = this.state.locations.find((l) => l.lastNativeWindowId === id && locationMatchesScope(l, scope));
    return found ? structuredClone(found) : undefined;
  }

  listEnvironmentLocations(environmentId: string): WorldLocation[] {
    return structuredClone(
      this.state.locations.filter((l) => l.scope === "environment" && l.environmentId === environmentId),
    );
  }

  removeEnvironmentLocations(environmentId: string): number {
    const removed = new Set(
      this.state.locations
        .filter((l) => l.scope === "environment" && l.environmentId === environmentId)
        .map((l) => l.id),
    );
    if (removed.size === 0) return 0;
    this.state.locations = this.state.locations.filter((l) => !removed.has(l.id));
    for (const entity of this.state.entities) entity.locations = entity.locations.filter((id) => !removed.has(id));
    this.state.learning.locations = this.state.learning.locations.filter((l) => !removed.has(l.locationId));
    this.writer.schedule();
    return removed.size;
  }

  getEntitiesForLocation(locationId: string): { program?: WorldEntity; site?: WorldEntity } {
    const first = (type: string) => {
      const entity = this.state.entities.find((e) => e.type === type && e.locations.includes(locationId));
      return entity ? structuredClone(entity) : undefined;
    };
    return { program: first("program"), site: first("site") };
  }

  getAnchorForNativeWindowId(id: string): WorldAnchor {
    return this.anchorOf(this.state.locations.find((l) => l.lastNativeWindowId === id));
  }

  getAnchorForFingerprint(fingerprint: string): WorldAnchor {
    return this.anchorOf(this.state.locations.find((l) => l.fingerprint === fingerprint));
  }

  appendTimeline(entry: WorldTimelineEntry): void {
    this.state.timeline.push({ ...entry });
    if (this.state.timeline.length > TIMELINE_LIMIT)
      this.state.timeline.splice(0, this.state.timeline.length - TIMELINE_LIMIT);
    this.writer.schedule();
  }

  recordResolutionOutcome(locationId: string, method: string, success: boolean, now = this.deps.clock.now()): void {
    const learning = this.learningFor(locationId, now);
    let stats = learning.methods.find((entry) => entry.method === method);
    if (!stats) {
      stats = { method, attempts: 0, successes: 0, lastOutcomeAt: now };
      learning.methods.push(stats);
    }
    stats.attempts += 1;
    if (success) stats.successes += 1;
    stats.lastOutcomeAt = now;
    this.writer.schedule();
  }

  recordLocationElements(locationId: string, elements: ElementObservation[], now = this.deps.clock.now()): void {
    const location = this.state.locations.find((l) => l.id === locationId);
    if (!location) return;
    const known = location.uiElements ?? [];
    const keyOf = (e: ElementObservation) =>
      `${e.automationId ?? ""}|${(e.name ?? "").toLowerCase()}|${e.controlType ?? ""}`;
    let changed = false;
    for (const element of elements) {
      if (!element.automationId && !element.name) continue;
      const key = keyOf(element);
      const existing = known.find((entry) => keyOf(entry) === key);
      if (existing) {
        existing.seenCount += 1;
        existing.lastSeenAt = now;
        if (!existing.frameworkId && element.frameworkId) existing.frameworkId = element.frameworkId;
      } else {
        const memory: UiElementMemory = {
          automationId: element.automationId ?? null,
          name: element.name ?? null,
          controlType: element.controlType ?? null,
          frameworkId: element.frameworkId ?? null,
          seenCount: 1,
          lastSeenAt: now,
        };
        known.push(memory);
      }
      changed = true;
    }
    if (!changed) return;
    known.sort((a, b) => b.seenCount - a.seenCount || b.lastSeenAt - a.lastSeenAt);
    location.uiElements = known.slice(0, UI_ELEMENT_LIMIT);
    if (now > location.lastSeenAt) location.lastSeenAt = now;
    this.writer.schedule();
  }

  recordActionRetry(locationId: string, action: string, retried: boolean, now = this.deps.clock.now()): void {
    const learning = this.learningFor(locationId, now);
    const retries = (learning.actionRetries ??= []);
    let stats = retries.find((entry) => entry.action === action);
    if (!stats) {
      stats = { action, attempts: 0, retries: 0 };
      retries.push(stats);
    }
    stats.attempts += 1;
    if (retried) stats.retries += 1;
    if (retries.length > ACTION_RETRY_LIMIT) {
      retries.sort((a, b) => b.attempts - a.attempts);
      retries.length = ACTION_RETRY_LIMIT;
    }
    this.writer.schedule();
  }

  recordTimingObservation(programId: string, delayMs: number, now = this.deps.clock.now()): void {
    if (!Number.isFinite(delayMs) || delayMs < 0) return;
    const programs = this.state.learning.programs;
    const existing = programs.find((entry) => entry.programId === programId);
    if (existing) {
      existing.surfaceDelayMsEwma = 0.3 * delayMs + 0.7 * existing.surfaceDelayMsEwma;
      existing.samples += 1;
      existing.updatedAt = now;
    } else {
      programs.push({ programId, surfaceDelayMsEwma: delayMs, samples: 1, updatedAt: now });
      if (programs.length > LEARNING_LIMIT) this.keepLatest(programs);
    }
    this.writer.schedule();
  }

  rankResolutionMethods(locationId?: string): { order: string[]; trust: Record<string, number> } {
    return rankMethods(this.learningOf(locationId));
  }

  getReadinessWaitMs(programId: string): number {
    return readinessWaitMs(this.state.learning.programs.find((entry) => entry.programId === programId));
  }

  getResolutionHintForLocation(locationId: string): string | null {
    return resolutionHint(this.learningOf(locationId));
  }

  buildWorldMatrixPrompt(state: DesktopWorldState, maxChars: number): string {
    return buildWorldMatrixPrompt(state, maxChars, this.deps.clock.now());
  }

  /** Writes a pending save at once (the page is going away, or a test wants the disk). */
  async flush(): Promise<void> {
    this.writer.cancel();
    await this.write();
  }

  private anchorOf(location: WorldLocation | undefined): WorldAnchor {
    if (!location) return { confidence: "low" };
    const { program, site } = this.getEntitiesForLocation(location.id);
    return {
      location: structuredClone(location),
      program,
      site,
      confidence: confidenceOf(location, this.deps.clock.now()),
    };
  }

  private learningOf(locationId: string | undefined): LocationLearning | undefined {
    return locationId === undefined
      ? undefined
      : this.state.learning.locations.find((entry) => entry.locationId === locationId);
  }

  private learningFor(locationId: string, now: number): LocationLearning {
    const entries = this.state.learning.locations;
    let learning = entries.find((entry) => entry.locationId === locationId);
    if (!learning) {
      learning = { locationId, methods: [], updatedAt: now };
      entries.push(learning);
      if (entries.length > LEARNING_LIMIT) this.keepLatest(entries);
    }
    learning.updatedAt = now;
    return learning;
  }

  private keepLatest<T extends { updatedAt: number }>(entries: T[]): void {
    const kept = [...entries].sort((a, b) => b.updatedAt - a.updatedAt).slice(0, LEARNING_LIMIT);
    entries.splice(0, entries.length, ...entries.filter((entry) => kept.includes(entry)));
  }

  private async readStored(): Promise<DesktopWorldState> {
    let stored: unknown;
    try {
      if (this.deps.isShell()) {
        this.store = await this.deps.openStore(WORLD_STORE_FILE, {
          autoSave: true,
          defaults: { [WORLD_KEY]: freshWorldState(this.deps.clock.now(), this.random) },
        });
        stored = await this.store.get(WORLD_KEY);
      } else {
        const text = this.deps.storage()?.getItem(WORLD_KEY);
        stored = text ? JSON.parse(text) : undefined;
      }
    } catch {
      stored = undefined;
    }
    const loaded = stored === undefined ? null : normalizeLoadedState(stored);
    if (loaded) {
      // The entities are an index of the locations, rebuilt at every load; only an older schema is
      // written back (once, upgraded). A current record stays as stored until the next change.
      loaded.entities = rebuildEntities(loaded.locations, loaded.entities);
      this.state = loaded;
      if ((stored as { schemaVersion?: unknown }).schemaVersion !== 4) this.writer.schedule();
    }
    return this.getState();
  }

  private async write(): Promise<void> {
    this.state.updatedAt = this.deps.clock.now();
    const copy = structuredClone(this.state);
    try {
      if (this.deps.isShell()) {
        const store = this.store ?? (await this.deps.openStore(WORLD_STORE_FILE, { autoSave: true }));
        this.store = store;
        await store.set(WORLD_KEY, copy);
        await store.save();
      } else {
        this.deps.storage()?.setItem(WORLD_KEY, JSON.stringify(copy));
      }
    } catch {
      // The state stays in memory; the next change tries again.
    }
  }
}
