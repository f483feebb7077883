// Which queued item runs next. The previous outcome is the latest finished run (completed or
// failed); a conditional item examined before a runnable one is cancelled with the reason, so the
// queue never waits on a condition that can no longer change.

import { type QueueItem, QUEUE_NOTES, conditionNote } from "./queueItems";

function previousOutcome(items: readonly QueueItem[]): "completed" | "failed" | undefined {
  let latest: QueueItem | undefined;
  for (const item of items) {
    if (item.status !== "completed" && item.status !== "failed") continue;
    if (!latest || (item.finishedAt ?? 0) >= (latest.finishedAt ?? 0)) latest = item;
  }
  return latest?.status as "completed" | "failed" | undefined;
}

/**
 * The next runnable item, cancelling (in place) the queued items passed over on the way; answers
 * whether any were cancelled, so the caller knows to persist.
 */
export function takeNextRunnable(items: QueueItem[], now: number): { next?: QueueItem; cancelled: boolean } {
  const previous = previousOutcome(items);
  let cancelled = false;
  for (const item of items) {
    if (item.status !== "queued") continue;
    if (!item.runIf) return { next: item, cancelled };
    const wanted = item.runIf === "prev_succeeded" ? "completed" : "failed";
    if (previous === wanted) return { next: item, cancelled };
    item.status = "cancelled";
    item.finishedAt = now;
    item.note = previous ? conditionNote(item.runIf, previous === "failed") : QUEUE_NOTES.noPriorItem;
    cancelled = true;
  }
  return { cancelled };
}
