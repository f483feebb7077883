// The window readiness preflight before a scheduled or manual run: for every window the plan needs,
// the window that stands for it now, or a reopened browser window, or a missing entry saying what
// the user should do. Each outcome is recorded in the world model so it learns which method works.

import { buildReadinessManifest, readStoredManifest } from "./readinessManifest";
import type {
  MissingRequirement,
  ReadinessJob,
  ReadinessPreparation,
  ReadinessRuntime,
  ResolutionMethod,
  WindowReadinessManifest,
  WindowRequirement,
} from "./readinessTypes";
import {
  type Resolution,
  WORLD_METHOD_NAMES,
  WORLD_URL_RESTORE,
  requirementNativeId,
  resolveRequirement,
} from "./resolveRequirement";

export { buildReadinessManifest } from "./readinessManifest";

export const REFRESH_FAILED = "Could not refresh OS windows.";
export const OPEN_BROWSER_ACTION = "Open the browser window or save a reliable restore URL.";
export const OPEN_APP_ACTION = "Open the app window, refresh OS windows, then run the schedule again.";

type Found = { windowId: string; method: ResolutionMethod; worldMethod: string };

interface RequirementLocation {
  locationId: string;
  programId?: string;
}

function labelOf(requirement: WindowRequirement): string {
  return (
    requirement.process_snapshot || requirement.title_snapshot || requirement.original_window_id || requirement.role
  );
}

function restorable(requirement: WindowRequirement): boolean {
  return requirement.role === "browser" && requirement.url_hints.length > 0;
}

export function missingEntry(requirement: WindowRequirement): MissingRequirement {
  const label = labelOf(requirement);
  return {
    requirement_id: requirement.requirement_id,
    reason: restorable(requirement)
      ? `Could not find or reopen the required browser window (${label}).`
      : `Could not find the required window (${label}).`,
    suggested_action: requirement.role === "browser" ? OPEN_BROWSER_ACTION : OPEN_APP_ACTION,
  };
}

/** The method a requirement was expected to resolve by, charged with the failure. */
function expectedWorldMethod(requirement: WindowRequirement): string {
  if (requirementNativeId(requirement) !== undefined) return WORLD_METHOD_NAMES.native_hwnd;
  if (restorable(requirement)) return WORLD_URL_RESTORE;
  if (requirement.fingerprint) return WORLD_METHOD_NAMES.dwm_fingerprint;
  return WORLD_METHOD_NAMES.process_title;
}

export class WindowReadinessService {
  constructor(
    private readonly runtime: ReadinessRuntime,
    private readonly worldState: () => Parameters<typeof buildReadinessManifest>[2],
  ) {}

  buildReadinessManifest(plan: Parameters<typeof buildReadinessManifest>[0]): WindowReadinessManifest {
    return buildReadinessManifest(plan, this.runtime.now(), this.worldState());
  }

  /** Throws the desktop's error when the window list cannot be refreshed; a window not found never throws. */
  async prepare(job: ReadinessJob): Promise<ReadinessPreparation> {
    const manifest = structuredClone(await this.manifestOf(job));
    const result: ReadinessPreparation = { ready: true, resolved: [], missing: [], manifest };
    if (manifest.requirements.length === 0) return result;

    await this.refreshAndSync();
    const single = manifest.requirements.length === 1;
    for (const requirement of manifest.requirements) {
      const location = this.locationOf(requirement);
      const found =
        (await this.resolveNow(requirement, location, single)) ?? (await this.restore(requirement, location));
      if (found) {
        requirement.last_resolved_window_id = found.windowId;
        requirement.last_resolved_at = this.runtime.now();
        result.resolved.push({
          requirement_id: requirement.requirement_id,
          window_id: found.windowId,
          method: found.method,
        });
        this.recordOutcome(location, found.worldMethod, true);
      } else {
        this.recordOutcome(location, expectedWorldMethod(requirement), false);
        result.missing.push(missingEntry(requirement));
      }
    }
    result.ready = result.missing.length === 0;
    return result;
  }

  private async manifestOf(job: ReadinessJob): Promise<WindowReadinessManifest> {
    const payload = job?.snapshot_payload;
    const stored = readStoredManifest(payload?.window_readiness_manifest);
    if (stored) return stored;
    await this.runtime.ensureWorldLoaded();
    return payload?.plan ? this.buildReadinessManifest(payload.plan) : buildEmptyManifest(this.runtime.now());
  }

  private async refreshAndSync(): Promise<void> {
    const refreshed = await this.runtime.refreshNativeWindows();
    if (!refreshed.ok) throw new Error(refreshed.error || REFRESH_FAILED);
    await this.runtime.ensureWorldLoaded();
    this.runtime.syncWorld();
  }

  private async resolveNow(
    requirement: WindowRequirement,
    location: RequirementLocation | undefined,
    allowSingleSession: boolean,
  ): Promise<Found | null> {
    const resolution = await this.lookUp(requirement, location, allowSingleSession);
    return resolution && { ...resolution, worldMethod: WORLD_METHOD_NAMES[resolution.method] };
  }

  private lookUp(
    requirement: WindowRequirement,
    location: RequirementLocation | undefined,
    allowSingleSession: boolean,
  ): Promise<Resolution | null> {
    return resolveRequirement(requirement, {
      runtime: this.runtime,
      windows: this.runtime.nativeWindows(),
      allowSingleSession,
      locationId: location?.locationId,
    });
  }

  /** Reopens a browser window from its saved URL, waits as long as the program learnt it takes, and looks again. */
  private async restore(
    requirement: WindowRequirement,
    location: RequirementLocation | undefined,
  ): Promise<Found | null> {
    const hint = requirement.launch_hint;
    if (requirement.role !== "browser" || hint.kind !== "url" || hint.confidence !== "high") return null;
    const waitMs = this.runtime.readinessWaitMs(location?.programId);
    const openedAt = this.runtime.now();
    try {
      await this.runtime.openUrl(hint.value);
    } catch {
      return null;
    }
    await this.runtime.sleep(waitMs);
    await this.refreshAndSync();
    const again = await this.lookUp(requirement, location, false);
    if (!again) return null;
    if (location?.programId) this.runtime.recordTimingObservation(location.programId, this.runtime.now() - openedAt);
    return { windowId: again.windowId, method: `url_restore_${again.method}`, worldMethod: WORLD_URL_RESTORE };
  }

  /** The fingerprint's anchor, else the location last seen under the requirement's native id. */
  private locationOf(requirement: WindowRequirement): RequirementLocation | undefined {
    const byFingerprint = requirement.fingerprint
      ? this.runtime.locationForFingerprint(requirement.fingerprint)
      : undefined;
    if (byFingerprint) return byFingerprint;
    const nativeId = requirementNativeId(requirement);
    return nativeId === undefined ? undefined : this.runtime.locationForNativeWindowId(nativeId);
  }

  private recordOutcome(location: RequirementLocation | undefined, method: string, success: boolean): void {
    if (location) this.runtime.recordResolutionOutcome(location.locationId, method, success);
  }
}

function buildEmptyManifest(now: number): WindowReadinessManifest {
  return { schema_version: 1, captured_at: now, requirements: [] };
}
