// Names of step actions: the aliases the dispatcher accepts and the actions that need real OS input.

const ACTION_ALIASES: Readonly<Record<string, string>> = {
  tap: "click",
  press: "click",
  hotkey: "keys",
  shortcut: "keys",
  sleep: "wait",
  save_workspace_file: "write_workspace_file",
  workspace_write: "write_workspace_file",
  load_workspace_file: "read_workspace_file",
  workspace_read: "read_workspace_file",
  list_workspace_file: "list_workspace_files",
  workspace_list: "list_workspace_files",
};

/** Steps that drive the real keyboard and mouse. */
export const INPUT_ACTIONS: ReadonlySet<string> = new Set(["click", "type", "keys", "scroll", "move", "tap", "press"]);

/** Actions whose `command`, `code` or `script` is run as a program on the host. */
export const COMMAND_ACTIONS: ReadonlySet<string> = new Set(["shell", "exec", "code"]);

/** Params of a command action that hold program text. */
export const COMMAND_PARAM_KEYS = ["command", "code", "script"] as const;

/** The action name as stored in a plan: text, trimmed, lower-cased. */
export function normalizeStepAction(action: unknown): string {
  if (action === undefined || action === null) return "";
  return String(action).trim().toLowerCase();
}

/** The action a step is dispatched as, with aliases resolved. */
export function canonicalStepAction(action: unknown): string {
  const name = normalizeStepAction(action);
  return Object.hasOwn(ACTION_ALIASES, name) ? ACTION_ALIASES[name] : name;
}

export function isCommandAction(action: unknown): boolean {
  return COMMAND_ACTIONS.has(normalizeStepAction(action));
}

/** A step that runs program text: a command action, or any step whose params name a command `type`. */
export function isCommandStep(action: unknown, params: unknown): boolean {
  if (isCommandAction(action)) return true;
  const type = typeof params === "object" && params !== null ? (params as Record<string, unknown>).type : undefined;
  return typeof type === "string" && isCommandAction(type);
}
