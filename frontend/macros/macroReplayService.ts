// A recording replayed from the Macros view: converted with the live window map into a one-phase
// plan, its secret values handed to the engine apart from the plan, the self-healer installed, and
// after the plan's own run the outcome per window reported to the world model's learning.

import { errorText } from "../common/errorText";
import type { ReplayEngine } from "./replayEngine";
import type { RunTrace } from "../plan/run";
import type { VerdictLogEntry } from "../plan/verdicts";
import type { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import type { MacroHealResult } from "./macroHeal";
import { macroStepSeq } from "./macroHeal";
import { macroRecordingToMissionPlan } from "./macroPlan";
import type { MacroRecording } from "./macroRecording";
import type { MacroSelfHealer } from "./macroSelfHealer";
import { lastEntryPerStep } from "./macroStatistics";
import type { WindowMapReason, WindowResolution } from "./macroWindowMap";
import { planWatch } from "./replayPlanWatch";

export const MAP_EVERY_WINDOW = "Map every window before replay.";
export const REPLAY_STARTED = "Replay started — watch progress in the mission panel.";

export const replayFinishedText = (failed: number, ok: number): string =>
  failed === 0 ? `Replay finished: ${ok} step(s) OK.` : `Replay finished with issues: ${failed} failed, ${ok} OK.`;

export interface MacroReplayOptions {
  /** Recorded window id to live window id, as the user left it. */
  windowMap: Record<string, string>;
  /** The auto-map's suggestions when the replay panel opened: their methods are the ones reported. */
  resolutions?: readonly WindowResolution[];
  speed?: number;
  parameterValues?: Record<string, string>;
  secretValues?: Record<string, string>;
  /** On unless switched off. */
  credentialTakeover?: boolean;
  /** "Heal drifted steps": on unless switched off. */
  heal?: boolean;
}

export interface MacroReplayResult {
  trace: RunTrace;
  verdicts: VerdictLogEntry[];
  heal: MacroHealResult | null;
  message: string;
}

export type MacroReplayStart =
  | { ok: true; planId: string; message: string; finished: Promise<MacroReplayResult | null> }
  | { ok: false; error: string };

export interface MacroReplayDeps {
  engine: Pick<ReplayEngine, "loadPlan" | "start" | "setRunSecrets" | "subscribe" | "subscribeRunComplete">;
  healer: Pick<MacroSelfHealer, "installForReplay">;
  world: Pick<DesktopWorldModelService, "recordResolutionOutcome" | "findLocationByLastNativeWindowId" | "getState">;
  verdicts: { listByRun(runId: string): VerdictLogEntry[] };
  newId?: () => string;
}

const METHOD_OF_REASON: Record<WindowMapReason, string | null> = {
  "exact-id": "exact_id",
  "dwm-fingerprint": "dwm_fingerprint",
  "title-process": "title_process",
  process: "process_only",
  none: null,
};

/** 0.25 to 4 in steps of 0.25; 1 when unset or not above 0. */
export function replaySpeed(speed: number | undefined): number {
  if (typeof speed !== "number" || !Number.isFinite(speed) || speed <= 0) return 1;
  return Math.min(4, Math.max(0.25, Math.round(speed * 4) / 4));
}

function nonEmpty(values: Record<string, string> | undefined): Record<string, string> {
  return Object.fromEntries(
    Object.entries(values ?? {}).filter(([, value]) => typeof value === "string" && value !== ""),
  );
}

export class MacroReplayService {
  constructor(private readonly deps: MacroReplayDeps) {}

  startReplay(recording: MacroRecording, options: MacroReplayOptions): MacroReplayStart {
    const { engine, healer } = this.deps;
    const windowMap = options.windowMap ?? {};
    if (recording.windows.some((window) => !windowMap[window.recordedId]))
      return { ok: false, error: MAP_EVERY_WINDOW };
    let uninstallHealer = () => {};
    try {
      const secretValues = nonEmpty(options.secretValues);
      const plan = macroRecordingToMissionPlan(recording, "", {
        windowMap,
        interStepDelayMs: Math.max(0, Math.round(recording.defaultDelayMs / replaySpeed(options.speed))),
        failurePolicy: "skip",
        parameterValues: options.parameterValues,
        secretValues,
        credentialTakeover: options.credentialTakeover !== false,
        ...(this.deps.newId ? { newId: this.deps.newId } : {}),
      });
      const installation = healer.installForReplay(recording, { enabled: options.heal !== false, planId: plan.id });
      uninstallHealer = installation.uninstall;
      const finished = this.whenFinished(recording, plan.id, options, installation);
      engine.setRunSecrets(plan.id, secretValues);
      engine.loadPlan(plan);
      void engine.start().catch(() => undefined);
      return { ok: true, planId: plan.id, message: REPLAY_STARTED, finished };
    } catch (error) {
      uninstallHealer();
      return { ok: false, error: errorText(error) };
    }
  }

  /** The end handling of this plan's run only; null when the plan was stopped or replaced first. */
  private whenFinished(
    recording: MacroRecording,
    planId: string,
    options: MacroReplayOptions,
    installation: { uninstall(): void; done: Promise<MacroHealResult | null> },
  ): Promise<MacroReplayResult | null> {
    const { engine } = this.deps;
    return new Promise((resolve) => {
      const unsubscribes: (() => void)[] = [];
      const end = () => unsubscribes.splice(0).forEach((unsubscribe) => unsubscribe());
      unsubscribes.push(
        engine.subscribeRunComplete((trace) => {
          if (trace.planId !== planId) return;
          end();
          this.reportWindowOutcomes(recording, trace, options);
          // The healer hears the same completion and settles its result from it; uninstalling
          // before that would lose the heals.
          void installation.done.then((heal) => {
            installation.uninstall();
            const steps = lastEntryPerStep(trace).filter((entry) => macroStepSeq(entry.stepId) !== null);
            const failed = steps.filter((entry) => !entry.success).length;
            resolve({
              trace,
              verdicts: this.deps.verdicts.listByRun(trace.runId),
              heal,
              message: replayFinishedText(failed, steps.length - failed),
            });
          });
        }),
      );
      unsubscribes.push(
        engine.subscribe(
          planWatch(planId, () => {
            end();
            installation.uninstall();
            resolve(null);
          }),
        ),
      );
    });
  }

  /** A window whose steps all succeeded counts for the method that mapped it, one with none as against it. */
  private reportWindowOutcomes(recording: MacroRecording, trace: RunTrace, options: MacroReplayOptions): void {
    const { world } = this.deps;
    const tally = new Map<string, { ok: number; failed: number }>();
    for (const entry of lastEntryPerStep(trace)) {
      const seq = macroStepSeq(entry.stepId);
      const recorded = seq === null ? undefined : recording.steps.find((step) => step.seq === seq);
      if (!recorded) continue;
      if (recorded.recordedWindowId === undefined) continue;
      const counts = tally.get(recorded.recordedWindowId) ?? { ok: 0, failed: 0 };
      if (entry.success) counts.ok += 1;
      else counts.failed += 1;
      tally.set(recorded.recordedWindowId, counts);
    }
    for (const [recordedId, counts] of tally) {
      if (counts.ok > 0 && counts.failed > 0) continue;
      const resolution = options.resolutions?.find((candidate) => candidate.recorded.recordedId === recordedId);
      const method = resolution ? METHOD_OF_REASON[resolution.reason] : null;
      if (!method) continue;
      try {
        const locationId = this.locationOf(resolution!, options.windowMap[recordedId]);
        if (locationId) world.recordResolutionOutcome(locationId, method, counts.failed === 0);
      } catch {
        // learning is best effort
      }
    }
  }

  /** The location of the live window the steps ran on, else the auto-map's or the recording's, when known. */
  private locationOf(resolution: WindowResolution, liveId: string | undefined): string | undefined {
    const { world } = this.deps;
    const live = liveId ? world.findLocationByLastNativeWindowId(liveId)?.id : undefined;
    if (live) return live;
    const known = new Set(world.getState().locations.map((location) => location.id));
    const recorded = resolution.recorded.anchor?.locationId;
    return [resolution.liveAnchor?.location?.id, recorded].find(
      (id): id is string => typeof id === "string" && known.has(id),
    );
  }
}
