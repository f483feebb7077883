// Once per calendar day: a "While you were away" summary of what the notification feed gathered
// since the last digest.

import { localDayKey } from "../common/localDay";
import { pageStorage } from "../common/pageStorage";
import type { AppNotification, NotifyInput } from "./notificationCenterService";

export const DIGEST_RECORD_KEY = "corvanthe_halyx_last_digest_v1";
const DAY_MS = 24 * 60 * 60 * 1000;
const ATTENTION_LIMIT = 3;

export interface DigestFeed {
  list(): readonly AppNotification[];
  notify(input: NotifyInput): unknown;
}

export interface DigestSummary {
  sinceTs: number;
  untilTs: number;
  runsCompleted: number;
  runsFailed: number;
  schedulesStarted: number;
  schedulesBlocked: number;
  schedulesPaused: number;
  watchFires: number;
  healsApplied: number;
  queueFinishes: number;
  attentionItems: string[];
  hasContent: boolean;
  title: string;
  body: string;
}

type DigestStorage = Pick<Storage, "getItem" | "setItem">;

function readRecord(storage: DigestStorage | undefined): { ts: number; day: string } | null {
  try {
    const value: unknown = JSON.parse(storage?.getItem(DIGEST_RECORD_KEY) ?? "null");
    if (typeof value !== "object" || value === null) return null;
    const { ts, day } = value as { ts?: unknown; day?: unknown };
    return typeof ts === "number" && Number.isFinite(ts) && typeof day === "string" ? { ts, day } : null;
  } catch {
    return null;
  }
}

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

const isWatchFire = (item: AppNotification) =>
  item.kind === "watch_action" || (item.kind === "info" && item.title.startsWith("Watch:"));

const needsAttention = (item: AppNotification) =>
  item.kind === "run_failed" || item.kind === "schedule_paused" || item.severity === "error";

/** Posts today's digest when there is something to say; answers it, or null. */
export function runDailyDigest(
  feed: DigestFeed,
  now: number,
  storage: DigestStorage | undefined = pageStorage(),
): DigestSummary | null {
  const today = localDayKey(now);
  const record = readRecord(storage);
  if (record?.day === today) return null;
  const sinceTs = record?.ts ?? now - DAY_MS;
  const items = feed.list().filter((item) => item.kind !== "digest" && item.ts > sinceTs && item.ts <= now);
  const count = (kind: string) => items.filter((item) => item.kind === kind).length;
  const summary = {
    sinceTs,
    untilTs: now,
    runsCompleted: count("run_completed"),
    runsFailed: count("run_failed"),
    schedulesStarted: count("schedule_started"),
    schedulesBlocked: count("schedule_blocked"),
    schedulesPaused: count("schedule_paused"),
    watchFires: items.filter(isWatchFire).length,
    healsApplied: count("heal_applied"),
    queueFinishes: count("queue_finished"),
    attentionItems: items
      .filter(needsAttention)
      .sort((a, b) => b.ts - a.ts)
      .slice(0, ATTENTION_LIMIT)
      .map((item) => item.title),
  };
  const runs = summary.runsCompleted + summary.runsFailed;
  const hasContent =
    items.length > 0 &&
    runs + summary.schedulesStarted + summary.watchFires + summary.schedulesPaused + summary.queueFinishes > 0;

  const activity = [
    runs > 0 && `${counted(runs, "run", "runs")} (${summary.runsCompleted} ok, ${summary.runsFailed} failed)`,
    summary.schedulesStarted > 0 && counted(summary.schedulesStarted, "schedule fired", "schedules fired"),
    summary.watchFires > 0 && counted(summary.watchFires, "watch alert", "watch alerts"),
    summary.schedulesPaused > 0 && counted(summary.schedulesPaused, "schedule auto-paused", "schedules auto-paused"),
    summary.healsApplied > 0 && counted(summary.healsApplied, "heal", "heals"),
  ].filter((part): part is string => typeof part === "string");
  const lines = [activity.length > 0 ? activity.join(" · ") : "No automation activity."];
  if (summary.schedulesBlocked > 0)
    lines.push(`${summary.schedulesBlocked} schedule(s) were blocked waiting for windows.`);
  if (summary.attentionItems.length > 0) lines.push(`Needs attention: ${summary.attentionItems.join(" · ")}`);

  const troubled = summary.runsFailed + summary.schedulesPaused;
  const title = troubled > 0 ? `While you were away: ${troubled} item(s) need attention` : "While you were away";
  const digest: DigestSummary = { ...summary, hasContent, title, body: lines.join("\n") };

  try {
    storage?.setItem(DIGEST_RECORD_KEY, JSON.stringify({ ts: now, day: today }));
  } catch {
    // A refused write means the next start may digest again; nothing is lost.
  }
  if (!hasContent) return null;
  feed.notify({ kind: "digest", severity: troubled > 0 ? "warn" : "info", title, body: digest.body });
  return digest;
}
