// What the plan editor offers: the action picker's entries with their default params, the choice
// lists of enumerated params and the failure policies.

import { COMMAND_ACTIONS, canonicalStepAction } from "../../../../plan/actionVocabulary";
import type { FailurePolicy, JsonObject } from "../../../../plan/planTypes";

export interface CatalogueAction {
  action: string;
  hint: string;
  defaults: () => JsonObject;
}

export const ACTION_CATALOGUE: readonly CatalogueAction[] = [
  { action: "focus", hint: "Bring a window to the front", defaults: () => ({ windowId: "" }) },
  { action: "navigate", hint: "Open a URL in the window", defaults: () => ({ url: "https://" }) },
  { action: "click", hint: "Click a named control", defaults: () => ({ target: "" }) },
  { action: "type", hint: "Type text into a control", defaults: () => ({ text: "", target: "" }) },
  { action: "keys", hint: "Press a key combination", defaults: () => ({ keys: ["ctrl", "l"] }) },
  { action: "scroll", hint: "Scroll the window", defaults: () => ({ direction: "down", amount: 600 }) },
  { action: "wait", hint: "Pause for a fixed time (ms)", defaults: () => ({ duration: 1000 }) },
  {
    action: "wait_for",
    hint: "Wait until the window reaches a state",
    defaults: () => ({
      postcondition: { kind: "window_title_contains", expected: "", stability: "high" },
      timeoutMs: 10000,
    }),
  },
  {
    action: "save_artifact",
    hint: "Write a deliverable file from captures",
    defaults: () => ({ name: "output", content: "" }),
  },
  {
    action: "host_bridge",
    hint: "Request a host resource from a workspace",
    defaults: () => ({ capability: "host_file_read", resourceId: "" }),
  },
];

export function catalogueEntry(action: string): CatalogueAction | undefined {
  return ACTION_CATALOGUE.find((entry) => entry.action === action);
}

const OTHER_RUNTIME_ACTIONS: ReadonlySet<string> = new Set([
  ...COMMAND_ACTIONS,
  "write_workspace_file",
  "read_workspace_file",
  "list_workspace_files",
]);

/** Whether the runtime dispatches this action (aliases included). */
export function isKnownAction(action: string): boolean {
  const name = canonicalStepAction(action);
  return catalogueEntry(name) !== undefined || OTHER_RUNTIME_ACTIONS.has(name);
}

/** Choices offered when a param of this name is edited. */
export const PARAM_CHOICES: Readonly<Record<string, readonly string[]>> = {
  direction: ["up", "down", "left", "right"],
  stability: ["high", "medium", "low"],
  method: ["screen_read", "clipboard", "selection_copy", "page_text", "structured_extract", "element_state"],
  format: ["text", "json", "table", "screenshot"],
  capability: ["host_file_read", "host_file_write", "host_window_control", "clipboard_import"],
  access: ["read", "write"],
};

export const FAILURE_POLICIES: readonly { policy: FailurePolicy; hint: string }[] = [
  { policy: "retry", hint: "Retry the failed step, then continue" },
  { policy: "skip", hint: "Skip the failed step and continue" },
  { policy: "abort", hint: "Stop the mission on failure" },
  { policy: "ask_user", hint: "Pause and ask you what to do" },
];

/** Params any action may add besides its defaults. */
export const COMMON_PARAMS: readonly { key: string; hint: string }[] = [
  { key: "target", hint: "Control wording as it reads on screen" },
  { key: "windowId", hint: "Tracked window to act in" },
  { key: "description", hint: "Human note about this step" },
  { key: "timeoutMs", hint: "Give up after this many ms" },
];
