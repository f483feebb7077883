// Which rows of `list_native_dialogs` are dialogs in front of the windows a run drives, and in
// which order the guard looks at them.

import type { DetectedDialog } from "../plan/runTypes";
import { isPlainObject } from "../plan/planTypes";

export interface NativeDialogInfo {
  hwnd: number;
  ownerHwnd: number;
  title: string;
  className: string;
  processName: string;
  pid: number;
  x: number;
  y: number;
  width: number;
  height: number;
  isForeground: boolean;
  enabled: boolean;
  ownerEnabled: boolean;
}

export interface NativeDialogList {
  foregroundHwnd: number;
  dialogs: NativeDialogInfo[];
}

const IGNORED_CLASSES = [/tooltip/i, /^msctls_/i, /^IME$/i, /CandidateWindow/i, /^Windows\.UI\.Core\.CoreWindow$/];

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The native reply's well-formed rows; anything else is no list. */
export function readDialogList(value: unknown): NativeDialogList | null {
  if (!isPlainObject(value) || !Array.isArray(value.dialogs)) return null;
  const dialogs = value.dialogs.filter(
    (row): row is NativeDialogInfo =>
      isPlainObject(row) &&
      ["hwnd", "ownerHwnd", "pid", "x", "y", "width", "height"].every((key) => isNumber(row[key])) &&
      ["title", "className", "processName"].every((key) => typeof row[key] === "string") &&
      ["isForeground", "enabled", "ownerEnabled"].every((key) => typeof row[key] === "boolean"),
  );
  return { foregroundHwnd: isNumber(value.foregroundHwnd) ? value.foregroundHwnd : 0, dialogs };
}

export function detectDialogs(scan: NativeDialogList, targets: { hwnds: number[]; pids: number[] }): DetectedDialog[] {
  const hwnds = new Set(targets.hwnds);
  const pids = new Set(targets.pids);
  const found: DetectedDialog[] = [];
  for (const row of scan.dialogs) {
    if (!row.enabled || hwnds.has(row.hwnd) || IGNORED_CLASSES.some((pattern) => pattern.test(row.className))) continue;
    if (!(row.ownerHwnd !== 0 && hwnds.has(row.ownerHwnd)) && !pids.has(row.pid)) continue;
    const title = row.title.trim();
    const kind = !row.ownerEnabled || row.className === "#32770" ? "modal" : "popup";
    const blocking = !row.ownerEnabled || (row.isForeground && (kind === "modal" || title !== ""));
    const dialog: DetectedDialog = {
      kind,
      windowId: `native_${row.hwnd}`,
      hwnd: row.hwnd,
      title: title || `[${row.className || "popup"}]`,
      className: row.className,
      processName: row.processName,
      pid: row.pid,
      bounds: { x: row.x, y: row.y, width: row.width, height: row.height },
      blocking,
      isForeground: row.isForeground,
    };
    if (row.ownerHwnd !== 0) dialog.ownerWindowId = `native_${row.ownerHwnd}`;
    found.push(dialog);
  }
  const rank = (d: DetectedDialog) => [d.blocking ? 0 : 1, d.isForeground ? 0 : 1, d.kind === "modal" ? 0 : 1];
  return found.sort((a, b) => {
    const [ra, rb] = [rank(a), rank(b)];
    for (let i = 0; i < ra.length; i++) if (ra[i] !== rb[i]) return ra[i] - rb[i];
    return b.bounds.width * b.bounds.height - a.bounds.width * a.bounds.height;
  });
}
