// A schedule's watch, evaluated once after each of its runs: the value the run captured under the
// watch's key against the one seen last time. Guessed or missing captures leave the baseline.

import { capturedContent } from "../../plan/capturedContent";
import type { LogLevel } from "../../common/logSink";
import type { NotifyInput } from "../../log/notificationCenterService";
import type { PhaseOutput } from "../../plan/planTypes";
import { errorText } from "../../common/errorText";
import { WATCH_VALUE_CHARS, evaluateWatch, shortWatchValue } from "./watchEvaluation";
import type { WatchStateStore } from "./watchStateStore";
import type { ScheduleWatch, WatchAction } from "./watchTypes";

export const WATCH_LOG_SOURCE = "mission.watch";
/** Capture kinds that are guesses or absences, never a value to compare. */
const UNRELIABLE_KINDS = new Set(["inferred", "unavailable", "context"]);

export interface ScheduleWatchDeps {
  now(): number;
  capturedOutput(storageKey: string): PhaseOutput | undefined;
  store: WatchStateStore;
  notify(input: NotifyInput): void;
  log(level: LogLevel, source: string, message: string, detail?: string): void;
  /** True when queued, false when the action's source is gone; throws when dispatch fails. */
  dispatch(action: WatchAction): Promise<boolean>;
}

interface WatchedJob {
  schedule_id: string;
  name: string;
  watch?: ScheduleWatch;
}

export async function evaluateScheduleWatch(job: WatchedJob, deps: ScheduleWatchDeps): Promise<void> {
  const watch = job.watch;
  if (!watch?.storageKey) return;
  const qname = `"${job.name}"`;
  const id = job.schedule_id;
  try {
    const output = deps.capturedOutput(watch.storageKey);
    const kind = output?.captureKind;
    const value = capturedContent(output).slice(0, WATCH_VALUE_CHARS);
    if (!value.trim() || (kind !== undefined && UNRELIABLE_KINDS.has(kind))) {
      deps.log(
        "info",
        WATCH_LOG_SOURCE,
        `Watch ${qname}: no reliable value captured this run — baseline left unchanged.`,
        `schedule_id=${id}\nstorage_key=${watch.storageKey}\ncapture_kind=${kind ?? "none"}`,
      );
      return;
    }
    const now = deps.now();
    const result = evaluateWatch(watch, deps.store.getLastValue(id), value);
    deps.store.setLastValue(id, value, now);
    if (!result.fired) return;
    deps.store.recordChange(id, { ts: now, prev: result.prev, next: result.next });
    deps.notify({
      kind: "info",
      severity: "info",
      title: `Watch: ${job.name}`,
      body: `${result.reason}. ${shortWatchValue(result.prev)} → ${shortWatchValue(result.next)}`,
    });
    deps.log("info", WATCH_LOG_SOURCE, `Watch ${qname} fired: ${result.reason}`, `schedule_id=${id}`);
    const action = watch.action;
    if (!action?.refId) return;
    const kindText = action.kind.replace(/_/g, " ");
    let queued: boolean;
    try {
      queued = await deps.dispatch(action);
    } catch (caught) {
      deps.log("warn", WATCH_LOG_SOURCE, `Watch action dispatch failed for ${qname}`, errorText(caught));
      return;
    }
    if (!queued) {
      deps.log(
        "warn",
        WATCH_LOG_SOURCE,
        `Watch ${qname} fired but its action source is gone (${action.kind} ${action.refId}).`,
      );
      return;
    }
    const qlabel = `"${action.label}"`;
    deps.notify({
      kind: "watch_action",
      severity: "info",
      title: `Watch action queued: ${action.label}`,
      body: `${qname} fired (${result.reason}) — queued ${kindText} ${qlabel}.`,
    });
    deps.log(
      "info",
      WATCH_LOG_SOURCE,
      `Watch ${qname} queued its action: ${kindText} ${qlabel}.`,
      `schedule_id=${id}\nref_id=${action.refId}`,
    );
  } catch (caught) {
    deps.log("warn", WATCH_LOG_SOURCE, `Watch evaluation failed for ${qname}`, errorText(caught));
  }
}
