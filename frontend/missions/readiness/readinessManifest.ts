// The window readiness manifest of a plan: one requirement per window its steps name (with what the
// world model knew of that window when the manifest was captured), and the browser hints that let
// a closed browser window be reopened. Also reads a stored manifest back, field by field.

import { nativeHandleOf } from "../../desktop/nativeWindowId";
import { INPUT_ACTIONS, normalizeStepAction } from "../../plan/actionVocabulary";
import { isPlainObject, type MultiWindowMissionPlan } from "../../plan/planTypes";
import type {
  LaunchHint,
  ReadinessWorldState,
  RequirementRole,
  WindowReadinessManifest,
  WindowRequirement,
} from "./readinessTypes";

/** Actions that need the window in front of the user's input, not only present. */
const READINESS_INPUT_ACTIONS: ReadonlySet<string> = new Set([...INPUT_ACTIONS, "focus"]);
const BROWSER_PATTERN = /chrome|msedge|edge|firefox|arc|brave|browser|vivaldi|opera/i;
const URL_PARAMS = ["url", "href", "target", "command", "value"] as const;
const FIRST_URL = /https?:\/\/[^\s"'<>]+/i;

export function matchesBrowserPattern(text: string | undefined): boolean {
  return typeof text === "string" && BROWSER_PATTERN.test(text);
}

/** The http(s) URL a text stands for: its first such URL, else the whole trimmed text; null for neither. */
export function urlTextOf(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const candidate = FIRST_URL.exec(value)?.[0] ?? value.trim();
  if (!candidate) return null;
  try {
    const protocol = new URL(candidate).protocol;
    return protocol === "http:" || protocol === "https:" ? candidate : null;
  } catch {
    return null;
  }
}

function stepUrlTexts(action: string, params: Record<string, unknown>): string[] {
  const keys: string[] = [...URL_PARAMS];
  if (action === "navigate") for (const key of Object.keys(params)) if (!keys.includes(key)) keys.push(key);
  const found: string[] = [];
  for (const key of keys) {
    const url = urlTextOf(params[key]);
    if (url !== null) found.push(url);
  }
  return found;
}

function addDistinct(target: string[], urls: readonly string[]): void {
  for (const url of urls) if (!target.includes(url)) target.push(url);
}

export function requirementIdFor(windowId: string): string {
  return `winreq_${windowId.replace(/[^A-Za-z0-9_]+/g, "_")}`;
}

/** "process: title" split at the first ": "; without one the whole name is the title. */
function splitDisplayName(displayName: string): { process?: string; title?: string } {
  const at = displayName.indexOf(": ");
  if (at < 0) return displayName ? { title: displayName } : {};
  const process = displayName.slice(0, at);
  const title = displayName.slice(at + 2);
  return { ...(process ? { process } : {}), ...(title ? { title } : {}) };
}

function newRequirement(windowId: string | undefined, world: ReadinessWorldState): WindowRequirement {
  const requirement: WindowRequirement = {
    requirement_id: "",
    role: "unknown",
    required_for_input: false,
    url_hints: [],
    launch_hint: { kind: "none", confidence: "low" },
  };
  if (windowId === undefined) return requirement;
  requirement.original_window_id = windowId;
  const handle = nativeHandleOf(windowId);
  if (handle !== null) requirement.original_native_hwnd = handle;
  const location = world.locations.find((entry) => entry.lastNativeWindowId === windowId);
  if (location) {
    const { process, title } = splitDisplayName(location.displayName);
    if (title !== undefined) requirement.title_snapshot = title;
    if (process !== undefined) requirement.process_snapshot = process;
    if (location.fingerprint) requirement.fingerprint = location.fingerprint;
  }
  return requirement;
}

function roleOf(requirement: WindowRequirement): RequirementRole {
  const { process_snapshot: process, title_snapshot: title } = requirement;
  if (requirement.url_hints.length > 0 || matchesBrowserPattern(process) || matchesBrowserPattern(title))
    return "browser";
  return process || title ? "app" : "unknown";
}

export function launchHintFor(requirement: Pick<WindowRequirement, "role" | "url_hints">): LaunchHint {
  return requirement.role === "browser" && requirement.url_hints.length > 0
    ? { kind: "url", value: requirement.url_hints[0], confidence: "high" }
    : { kind: "none", confidence: "low" };
}

export function buildReadinessManifest(
  plan: MultiWindowMissionPlan,
  now: number,
  world: ReadinessWorldState,
): WindowReadinessManifest {
  const byWindow = new Map<string, WindowRequirement>();
  const unbound: string[] = [];
  for (const phase of Array.isArray(plan.phases) ? plan.phases : []) {
    const steps = Array.isArray(phase?.steps) ? phase.steps : [];
    const phaseUrl = phase?.targetApplication?.type === "url" ? urlTextOf(phase.targetApplication.value) : null;
    if (phaseUrl !== null && steps.length === 0) addDistinct(unbound, [phaseUrl]);
    for (const step of steps) {
      const params = isPlainObject(step?.params) ? step.params : {};
      const action = normalizeStepAction(step?.action);
      const hints = stepUrlTexts(action, params);
      if (phaseUrl !== null) addDistinct(hints, [phaseUrl]);
      const windowId = typeof params.windowId === "string" && params.windowId !== "" ? params.windowId : undefined;
      if (windowId === undefined) {
        addDistinct(unbound, hints);
        continue;
      }
      let requirement = byWindow.get(windowId);
      if (!requirement) {
        requirement = newRequirement(windowId, world);
        byWindow.set(windowId, requirement);
      }
      addDistinct(requirement.url_hints, hints);
      if (READINESS_INPUT_ACTIONS.has(action)) requirement.required_for_input = true;
    }
  }
  const requirements = [...byWindow.values()];
  if (requirements.length === 0 && unbound.length > 0) {
    const lone = newRequirement(undefined, world);
    lone.url_hints = unbound;
    requirements.push(lone);
  } else if (requirements.length === 1) {
    addDistinct(requirements[0].url_hints, unbound);
  }
  requirements.forEach((requirement, index) => {
    requirement.requirement_id =
      requirement.original_window_id === undefined
        ? `winreq_unbound_${index}`
        : requirementIdFor(requirement.original_window_id);
    requirement.role = roleOf(requirement);
    requirement.launch_hint = launchHintFor(requirement);
  });
  return { schema_version: 1, captured_at: now, requirements };
}

const optionalText = (value: unknown) => (typeof value === "string" && value !== "" ? value : undefined);
const positiveNumber = (value: unknown) =>
  typeof value === "number" && Number.isFinite(value) && value > 0 ? value : undefined;

function readLaunchHint(value: unknown): LaunchHint {
  if (isPlainObject(value) && value.kind === "url" && typeof value.value === "string" && urlTextOf(value.value))
    return { kind: "url", value: value.value, confidence: "high" };
  return { kind: "none", confidence: "low" };
}

function readRequirement(value: unknown): WindowRequirement | null {
  if (!isPlainObject(value) || typeof value.requirement_id !== "string" || value.requirement_id === "") return null;
  const role: RequirementRole = value.role === "browser" || value.role === "app" ? value.role : "unknown";
  const hints = Array.isArray(value.url_hints) ? value.url_hints : [];
  const requirement: WindowRequirement = {
    requirement_id: value.requirement_id,
    role,
    required_for_input: value.required_for_input === true,
    url_hints: hints.filter((hint): hint is string => typeof hint === "string" && urlTextOf(hint) !== null),
    launch_hint: readLaunchHint(value.launch_hint),
  };
  const fields = {
    original_window_id: optionalText(value.original_window_id),
    original_native_hwnd: positiveNumber(value.original_native_hwnd),
    title_snapshot: optionalText(value.title_snapshot),
    process_snapshot: optionalText(value.process_snapshot),
    fingerprint: optionalText(value.fingerprint),
    last_resolved_window_id: optionalText(value.last_resolved_window_id),
    last_resolved_at: positiveNumber(value.last_resolved_at),
  };
  for (const [key, field] of Object.entries(fields))
    if (field !== undefined) Object.assign(requirement, { [key]: field });
  return requirement;
}

/**
 * A stored manifest (a schedule's snapshot, a file) as a manifest; null when it is none, so the
 * caller builds one from the plan. Requirements that are not records are dropped.
 */
export function readStoredManifest(value: unknown): WindowReadinessManifest | null {
  if (!isPlainObject(value) || !Array.isArray(value.requirements)) return null;
  const capturedAt =
    typeof value.captured_at === "number" && Number.isFinite(value.captured_at) ? value.captured_at : 0;
  const requirements = value.requirements
    .map(readRequirement)
    .filter((requirement): requirement is WindowRequirement => requirement !== null);
  return { schema_version: 1, captured_at: capturedAt, requirements };
}
