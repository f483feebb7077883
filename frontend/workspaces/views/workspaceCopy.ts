// The Workspaces panel's fixed texts and the small formatters its cards share: state labels and
// colours, relative times, sizes, the repair notice and the tone of an audit event.

import type { RecoveryResult } from "../environmentDrivers";
import type { EnvironmentState } from "../environmentRecord";

const FOREGROUND = "Runs in the foreground — it uses your screen and mouse while working.";

export const WORKSPACE_COPY = Object.freeze({
  browserBackground:
    "Works in its own browser window — you keep your screen and mouse. Steps that touch browser menus or system dialogs will briefly take over the foreground.",
  browserForegroundFallback: FOREGROUND,
  hostForeground: FOREGROUND,
  separation: "Separate logins and downloads. Not a security sandbox.",
  noShell: "Can't run shell commands.",
  notRestricted: "Not restricted.",
  cdpPortNote:
    "Advanced: Halyx drives the workspace browser through a private channel; other software on this computer cannot drive it through the port. It is not reachable from the network.",
  halyxMustRun: "Scheduled workspace missions run only while Halyx is open.",
});

export type StateTone = "grey" | "amber" | "green" | "blue" | "red";

export const STATE_BADGES: Record<EnvironmentState, { label: string; tone: StateTone }> = {
  created: { label: "Not started", tone: "grey" },
  starting: { label: "Starting…", tone: "amber" },
  ready: { label: "Ready", tone: "green" },
  busy: { label: "Working", tone: "blue" },
  stopping: { label: "Stopping…", tone: "amber" },
  stopped: { label: "Stopped", tone: "grey" },
  degraded: { label: "Not responding", tone: "amber" },
  error: { label: "Error", tone: "red" },
};

export const TONE_CLASSES: Record<StateTone | "violet" | "plain", string> = {
  grey: "text-zinc-400",
  amber: "text-amber-400",
  green: "text-emerald-400",
  blue: "text-sky-400",
  red: "text-red-400",
  violet: "text-violet-400",
  plain: "text-zinc-300",
};

const MINUTE_MS = 60_000;
const HOUR_MS = 60 * MINUTE_MS;
const DAY_MS = 24 * HOUR_MS;

/** "just now", "{n}m ago", "{n}h ago" or "{n}d ago"; "" for a time in the future or unreadable. */
export function relativeTime(when: string | number | undefined, now: number): string {
  const at = typeof when === "number" ? when : typeof when === "string" ? Date.parse(when) : Number.NaN;
  if (!Number.isFinite(at) || at > now) return "";
  const age = now - at;
  if (age < MINUTE_MS) return "just now";
  if (age < HOUR_MS) return `${Math.floor(age / MINUTE_MS)}m ago`;
  if (age < DAY_MS) return `${Math.floor(age / HOUR_MS)}h ago`;
  return `${Math.floor(age / DAY_MS)}d ago`;
}

const KIB = 1024;
const MIB = KIB * KIB;

export function formatSize(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`;
  return `${(bytes / MIB).toFixed(2)} MB`;
}

const REPAIR_KINDS: Record<RecoveryResult["kind"], string> = {
  relaunched: "browser relaunched",
  page_created: "opened a new page",
  rebound: "rebound to its live pages",
};

export const quoted = (name: string) => `"${name}"`;

export const repairedNotice = (name: string, kind: RecoveryResult["kind"]) =>
  `${quoted(name)} repaired (${REPAIR_KINDS[kind]}).`;

const AMBER_EVENTS = new Set([
  "foreground_takeover",
  "start_repair",
  "runtime_repair",
  "recovered",
  "recovery_failed",
  "degraded",
  "browser_closed",
]);

export function auditTone(type: string): "amber" | "violet" | "plain" {
  if (AMBER_EVENTS.has(type)) return "amber";
  return type.startsWith("bridge") ? "violet" : "plain";
}

/** An identifier with its underscores shown as spaces. */
export const spaced = (text: string) => text.replaceAll("_", " ");
