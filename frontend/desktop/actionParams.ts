// The pure rules of desktop steps: action names, text targets, URLs and the browser test.

import { trimKeyText } from "../plan/keyTokens";
import { repairUrlScheme } from "../worldModel/worldState";

export { repairUrlScheme };

export type Params = Record<string, unknown>;

export function normalizeActionName(text: string): string {
  const name = String(text ?? "")
    .trim()
    .toLowerCase();
  if (name === "tap" || name === "press") return "click";
  if (name === "hotkey" || name === "shortcut") return "keys";
  if (name === "sleep") return "wait";
  return name;
}

const SHELL_ACTIONS = new Set(["shell", "exec", "code"]);

export function isShellAction(action: string, params?: Params): boolean {
  if (SHELL_ACTIONS.has(normalizeActionName(action))) return true;
  const type = params?.type;
  return typeof type === "string" && SHELL_ACTIONS.has(type.trim().toLowerCase());
}

const WORKSPACE_FILE_ACTIONS: Record<string, string> = {
  write_workspace_file: "write_workspace_file",
  save_workspace_file: "write_workspace_file",
  workspace_write: "write_workspace_file",
  read_workspace_file: "read_workspace_file",
  load_workspace_file: "read_workspace_file",
  workspace_read: "read_workspace_file",
  list_workspace_files: "list_workspace_files",
  list_workspace_file: "list_workspace_files",
  workspace_list: "list_workspace_files",
};

export function canonicalWorkspaceFileAction(action: string): string | undefined {
  return WORKSPACE_FILE_ACTIONS[
    String(action ?? "")
      .trim()
      .toLowerCase()
  ];
}

export function isWorkspaceFileAction(action: string): boolean {
  return canonicalWorkspaceFileAction(action) !== undefined;
}

export function isHttpUrl(text: string): boolean {
  return /^https?:\/\//i.test(repairUrlScheme(String(text ?? "")));
}

/** The address a navigate step loads: the first http(s) URL of url, href, target, command, its lost colon mended. */
export function navigationUrl(params: Params): string | undefined {
  return [params.url, params.href, params.target, params.command]
    .filter((value): value is string => typeof value === "string")
    .map(repairUrlScheme)
    .find(isHttpUrl);
}

/** Known browser process names, lower-cased and without ".exe". */
export const BROWSER_PROCESSES: ReadonlySet<string> = new Set([
  "chrome",
  "msedge",
  "firefox",
  "brave",
  "opera",
  "opera_gx",
  "vivaldi",
  "arc",
  "chromium",
  "iexplore",
  "thorium",
  "librewolf",
  "waterfox",
  "floorp",
  "yandex",
  "maxthon",
  "palemoon",
  "seamonkey",
  "tor",
  "duckduckgo",
]);

/** A web browser's process: a known browser name, or a name ending in "browser" (".exe" aside). */
export function isBrowserProcess(process: string): boolean {
  const name = String(process ?? "")
    .trim()
    .toLowerCase()
    .replace(/\.exe$/, "");
  return BROWSER_PROCESSES.has(name) || (name.length > 0 && name.endsWith("browser"));
}

export interface TextTarget {
  text: string;
  controlTypeHint?: string;
}

const COORDINATE_KEYS = ["screenX", "screenY", "relX", "relY", "x", "y"];

const HINT_RULES: [string, string[]][] = [
  ["menuitem", ["menuitem", "menu item"]],
  ["checkbox", ["checkbox", "check box"]],
  ["combobox", ["dropdown", "drop-down", "combobox", "combo box", "select menu", "selector menu"]],
  ["listitem", ["listitem", "list item"]],
  ["tab", ["tab"]],
  ["button", ["button"]],
  ["hyperlink", ["link"]],
  ["edit", ["input", "textarea", "text area", "textbox", "text box", "field", "box", "bar"]],
];

const NOISE_WORDS = new Set(
  "button input field area box bar link the a an on in of or to click press select text textarea dropdown checkbox element control item".split(
    " ",
  ),
);

const wholeWord = (text: string, words: string) =>
  new RegExp(`(^|[^a-z0-9])${words.replace(/[-]/g, "\\-")}($|[^a-z0-9])`, "i").test(text);

export function extractTextTarget(params: Params | undefined): TextTarget | null {
  const p = params ?? {};
  if (COORDINATE_KEYS.some((key) => typeof p[key] === "number" && Number.isFinite(p[key]))) return null;
  const raw = ["target", "description", "selector"]
    .map((key) => p[key])
    .find((value): value is string => typeof value === "string" && value.trim() !== "");
  if (raw === undefined) return null;
  const text = raw.trim();
  const hint = HINT_RULES.find(([, words]) => words.some((words) => wholeWord(text, words)))?.[0];
  const lower = text.toLowerCase();
  const words = lower.split(/[^a-z0-9']+/).filter((word) => word && !NOISE_WORDS.has(word));
  const target: TextTarget = { text: words.length ? words.join(" ") : lower };
  if (hint) target.controlTypeHint = hint;
  return target;
}

/** Keys of a step: an array of strings unchanged, or a text split at "+". */
export function keysOf(value: unknown): string[] {
  if (Array.isArray(value) && value.every((key) => typeof key === "string")) return [...value];
  if (typeof value !== "string") return [];
  return value.split("+").map(trimKeyText).filter(Boolean);
}

export function typedTextOf(params: Params): string | undefined {
  for (const key of ["text", "content", "prompt", "message"])
    if (params[key] !== undefined && params[key] !== null) return String(params[key]);
  return undefined;
}

/** The step's params in the form `requestAction` takes (type, keys, text). */
export function normalizeStepParams(action: string, params: Params | undefined): Params {
  const copy: Params = { ...(params ?? {}) };
  if (copy.type === undefined) copy.type = action;
  else if (typeof copy.type === "string") {
    const type = copy.type.trim().toLowerCase();
    copy.type = type === "tap" || type === "press" ? "click" : type;
  }
  const shortcut = [copy.keyboardShortcut, copy.shortcut].find(
    (value): value is string => typeof value === "string" && value.trim() !== "",
  );
  if (shortcut !== undefined) {
    copy.type = "keys";
    copy.keys = keysOf(shortcut);
  } else if (copy.keys !== undefined) {
    copy.keys = keysOf(copy.keys);
    if (action === "keys" && (copy.keys as string[]).length) copy.type = "keys";
  }
  if (copy.type === "type") {
    const text = typedTextOf(copy);
    if (text !== undefined) copy.text = text;
  }
  return copy;
}

/** Step kinds the dispatcher runs as they are named, before any params can change the action. */
const DIRECT_STEP_KINDS: ReadonlySet<string> = new Set(["navigate", "wait", "code", "shell", "exec"]);

/**
 * What the dispatcher will do with a step: the action after its aliases, `params.type` and a
 * `shortcut`, and the params it reads (keys as a list, the typed text under `text`). Every judge of
 * a step reads this, never the step's own `action`.
 */
export function resolveStepAction(action: string, params: Params | undefined): { action: string; params: Params } {
  const name = normalizeActionName(action);
  if (DIRECT_STEP_KINDS.has(name)) return { action: name, params: { ...(params ?? {}) } };
  const step = normalizeStepParams(name, params);
  return { action: normalizeActionName(String(step.type)), params: step };
}

/** Params whose typed text is masked or filled from a secret. */
export function hasSecretText(params: Params): boolean {
  return params.masked === true || params.secretRef !== undefined;
}

/**
 * A type step whose text is masked or filled from a secret, with its text blanked (`masked` true,
 * its `secretRef` kept), so that recordings and stored memories never hold it in clear.
 */
export function maskSecretText(kind: string, params: Params): Params {
  const copy: Params = { ...params };
  if (kind !== "type" || !hasSecretText(params)) return copy;
  copy.text = "";
  copy.masked = true;
  for (const key of ["content", "prompt", "message"]) delete copy[key];
  return copy;
}
