// The window readiness record: what a plan needs of the desktop (the manifest), what a preparation
// found, and the runtime record through which the preflight reaches the desktop and the world model.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";

export type RequirementRole = "browser" | "app" | "unknown";

export type LaunchHint = { kind: "url"; value: string; confidence: "high" } | { kind: "none"; confidence: "low" };

export interface WindowRequirement {
  requirement_id: string;
  original_window_id?: string;
  original_native_hwnd?: number;
  title_snapshot?: string;
  process_snapshot?: string;
  fingerprint?: string;
  role: RequirementRole;
  required_for_input: boolean;
  url_hints: string[];
  launch_hint: LaunchHint;
  last_resolved_window_id?: string;
  last_resolved_at?: number;
}

export interface WindowReadinessManifest {
  schema_version: 1;
  captured_at: number;
  requirements: WindowRequirement[];
}

/** How a window was found; a browser restore reports the method that found the reopened window. */
export type LookupMethod =
  "tracked_original" | "native_hwnd" | "dwm_fingerprint" | "process_title" | "single_active_native_session";

export type ResolutionMethod = LookupMethod | `url_restore_${LookupMethod}`;

export interface ResolvedRequirement {
  requirement_id: string;
  window_id: string;
  method: ResolutionMethod;
}

export interface MissingRequirement {
  requirement_id: string;
  reason: string;
  suggested_action: string;
}

export interface ReadinessPreparation {
  ready: boolean;
  resolved: ResolvedRequirement[];
  missing: MissingRequirement[];
  manifest: WindowReadinessManifest;
}

/** What the preflight reads of a scheduled job (the scheduler's job satisfies it). */
export interface ReadinessJob {
  snapshot_payload: {
    plan: MultiWindowMissionPlan;
    window_readiness_manifest?: unknown;
  };
}

/** A live window as the desktop lists it. */
export interface ReadinessWindow {
  id: string;
  title: string;
  process_name: string;
}

export interface ReadinessSession {
  target_window_id: string;
  state: string;
  scope?: string;
  /** The program of the tracked window, when the session knows it. */
  target_process?: string;
}

/** A world-model location, as far as readiness reads it. */
export interface ReadinessLocation {
  id: string;
  fingerprint: string;
  displayName: string;
  lastNativeWindowId: string;
}

export interface ReadinessWorldState {
  locations: readonly ReadinessLocation[];
}

/** The desktop and world-model calls of the preflight; the composition builds it from the real services. */
export interface ReadinessRuntime {
  /** Answers the error instead of throwing. */
  refreshNativeWindows(): Promise<{ ok: boolean; error?: string }>;
  nativeWindows(): ReadinessWindow[];
  trackedSessions(): ReadinessSession[];
  startSession(windowId: string): Promise<unknown>;
  /** Opens the URL in the default browser; rejects when it could not. */
  openUrl(url: string): Promise<void>;
  ensureWorldLoaded(): Promise<unknown>;
  /** Brings the world model's locations up to the native window list. */
  syncWorld(): void;
  resolveFingerprint(fingerprint: string): { nativeWindowId: string; confidence: string };
  /** The location of the fingerprint's anchor, and the program it belongs to. */
  locationForFingerprint(fingerprint: string): { locationId: string; programId?: string } | undefined;
  locationForNativeWindowId(windowId: string): { locationId: string; programId?: string } | undefined;
  readinessWaitMs(programId: string | undefined): number;
  rankResolutionMethods(locationId: string | undefined): { order: readonly string[] };
  recordResolutionOutcome(locationId: string, method: string, success: boolean): void;
  recordTimingObservation(programId: string, delayMs: number): void;
  /** The world model's adaptive resolution setting. */
  adaptiveResolution(): boolean;
  now(): number;
  sleep(ms: number): Promise<void>;
}
