// Finding the window that stands for one requirement now, first success wins: the same tracked
// window, the same native handle, then fingerprint and process-and-title in the default or learned
// order, and for a lone requirement the only tracked native window. A window found is tracked.

import { nativeHandleOf } from "../../desktop/nativeWindowId";
import { buildFingerprint } from "../../worldModel/worldState";
import { matchesBrowserPattern } from "./readinessManifest";
import { programName } from "../../desktop/windowProgram";
import type { LookupMethod, ReadinessRuntime, ReadinessWindow, WindowRequirement } from "./readinessTypes";

/** The methods that may be reordered by what the world model learnt. */
export type OrderedMethod = "dwm_fingerprint" | "process_title";

export const DEFAULT_METHOD_ORDER: readonly OrderedMethod[] = ["dwm_fingerprint", "process_title"];

/** The names the world model keeps its learning under. */
export const WORLD_METHOD_NAMES: Readonly<Record<LookupMethod, string>> = {
  tracked_original: "exact_id",
  native_hwnd: "native_hwnd",
  dwm_fingerprint: "dwm_fingerprint",
  process_title: "title_process",
  single_active_native_session: "single_active_session",
};
export const WORLD_URL_RESTORE = "url_restore";

const ORDERED_BY_WORLD_NAME: Readonly<Record<string, OrderedMethod>> = {
  [WORLD_METHOD_NAMES.dwm_fingerprint]: "dwm_fingerprint",
  [WORLD_METHOD_NAMES.process_title]: "process_title",
};

const TITLE_WORD_MIN = 4;
const HOST_WORD_MIN = 3;
const GENERIC_TITLE_WORDS: ReadonlySet<string> = new Set(["window", "browser", "chrome", "edge", "firefox"]);

export interface ResolveContext {
  runtime: ReadinessRuntime;
  /** The live native windows after the refresh. */
  windows: readonly ReadinessWindow[];
  /** Only when the requirement is the manifest's only one (never for a reopened browser window). */
  allowSingleSession: boolean;
  /** The requirement's world-model location, for the learned order. */
  locationId: string | undefined;
}

export interface Resolution {
  windowId: string;
  method: LookupMethod;
}

const normalized = (text: string) => text.trim().toLowerCase().replace(/\s+/g, " ");

/** The native id the requirement names: its window id when native, else its recorded handle. */
export function requirementNativeId(requirement: WindowRequirement): string | undefined {
  const id = requirement.original_window_id;
  if (id !== undefined && nativeHandleOf(id) !== null) return id;
  return requirement.original_native_hwnd !== undefined ? `native_${requirement.original_native_hwnd}` : undefined;
}

function isLive(context: ResolveContext, windowId: string): boolean {
  return context.windows.some((window) => window.id === windowId);
}

/** A tracked window counts only while it is open: a refresh leaves closed windows tracked. */
function activeLiveSessions(context: ResolveContext) {
  return context.runtime
    .trackedSessions()
    .filter(
      (session) =>
        session.state === "active" &&
        (nativeHandleOf(session.target_window_id) === null || isLive(context, session.target_window_id)),
    );
}

/** Tracks the window unless it already is; a full session list fails only the method that found it. */
async function tracked(context: ResolveContext, windowId: string): Promise<boolean> {
  if (activeLiveSessions(context).some((session) => session.target_window_id === windowId)) return true;
  try {
    await context.runtime.startSession(windowId);
    return true;
  } catch {
    return false;
  }
}

function uniqueWindow(windows: readonly ReadinessWindow[]): ReadinessWindow | null {
  return windows.length === 1 ? windows[0] : null;
}

function byFingerprint(requirement: WindowRequirement, context: ResolveContext): string | null {
  const fingerprint = requirement.fingerprint;
  if (!fingerprint) return null;
  const same = uniqueWindow(
    context.windows.filter((window) => buildFingerprint(window.process_name, window.title) === fingerprint),
  );
  if (same) return same.id;
  const resolved = context.runtime.resolveFingerprint(fingerprint);
  const trusted = resolved.confidence === "high" || resolved.confidence === "medium";
  return trusted && resolved.nativeWindowId && isLive(context, resolved.nativeWindowId)
    ? resolved.nativeWindowId
    : null;
}

/** The URL hints' host parts: without "www.", split at dots, at least three characters each. */
export function hostWords(urls: readonly string[]): string[] {
  const words: string[] = [];
  for (const url of urls) {
    let host: string;
    try {
      host = new URL(url).hostname.toLowerCase().replace(/^www\./, "");
    } catch {
      continue;
    }
    for (const part of host.split(".")) if (part.length >= HOST_WORD_MIN && !words.includes(part)) words.push(part);
  }
  return words;
}

function titleWords(title: string): string[] {
  return normalized(title)
    .split(/[^\p{L}\p{N}_]+/u)
    .filter((word) => word.length >= TITLE_WORD_MIN && !GENERIC_TITLE_WORDS.has(word));
}

function byProcessAndTitle(requirement: WindowRequirement, context: ResolveContext): string | null {
  const [fingerprintProcess = "", fingerprintTitle = ""] = (requirement.fingerprint ?? "").split("|");
  const process = normalized(requirement.process_snapshot ?? fingerprintProcess);
  if (!process && requirement.role !== "browser") return null;
  const processMatches = (window: ReadinessWindow) =>
    process ? normalized(window.process_name) === process : matchesBrowserPattern(window.process_name);
  const fromHosts = hostWords(requirement.url_hints);
  const words = fromHosts.length > 0 ? fromHosts : titleWords(requirement.title_snapshot ?? fingerprintTitle);
  if (words.length === 0) return null;
  const match = uniqueWindow(
    context.windows.filter((window) => {
      const title = normalized(window.title);
      return processMatches(window) && words.some((word) => title.includes(word));
    }),
  );
  return match?.id ?? null;
}

const ORDERED_LOOKUPS: Readonly<Record<OrderedMethod, (r: WindowRequirement, c: ResolveContext) => string | null>> = {
  dwm_fingerprint: byFingerprint,
  process_title: byProcessAndTitle,
};

/** The learned ranking's two lookups first when adaptive resolution is on, then the defaults. */
export function methodOrder(context: Pick<ResolveContext, "runtime" | "locationId">): OrderedMethod[] {
  if (!context.runtime.adaptiveResolution()) return [...DEFAULT_METHOD_ORDER];
  const learned = context.runtime
    .rankResolutionMethods(context.locationId)
    .order.map((name) => ORDERED_BY_WORLD_NAME[name])
    .filter((method): method is OrderedMethod => method !== undefined);
  return [...new Set([...learned, ...DEFAULT_METHOD_ORDER])];
}

function requirementProgram(requirement: WindowRequirement): string {
  return programName(requirement.process_snapshot || (requirement.fingerprint ?? "").split("|")[0]);
}

export async function resolveRequirement(
  requirement: WindowRequirement,
  context: ResolveContext,
): Promise<Resolution | null> {
  const original = requirement.original_window_id;
  if (original !== undefined && activeLiveSessions(context).some((session) => session.target_window_id === original))
    return { windowId: original, method: "tracked_original" };

  const nativeId = requirementNativeId(requirement);
  if (nativeId !== undefined && isLive(context, nativeId) && (await tracked(context, nativeId)))
    return { windowId: nativeId, method: "native_hwnd" };

  for (const method of methodOrder(context)) {
    const windowId = ORDERED_LOOKUPS[method](requirement, context);
    if (windowId !== null && (await tracked(context, windowId))) return { windowId, method };
  }

  if (context.allowSingleSession) {
    const native = activeLiveSessions(context).filter((s) => nativeHandleOf(s.target_window_id) !== null);
    // The only tracked window stands for a requirement of its own program, or of none known.
    const program = requirementProgram(requirement);
    if (native.length === 1 && (program === "" || programName(native[0].target_process) === program))
      return { windowId: native[0].target_window_id, method: "single_active_native_session" };
  }
  return null;
}
