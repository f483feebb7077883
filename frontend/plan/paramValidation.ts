// Whether each step carries the params its action needs, with the messages the planner and editor show.

import { COMMAND_PARAM_KEYS, isCommandAction, isCommandStep, normalizeStepAction } from "./actionVocabulary";
import { isFiniteNumber, isPlainObject, isText, type JsonObject, type ParamIssue } from "./planTypes";
import { hasPlaceholders } from "./stepTemplates";

const ACTIONS_NEEDING_PARAMS = new Set([
  "navigate",
  "type",
  "keys",
  "click",
  "scroll",
  "wait",
  "wait_for",
  "save_artifact",
  "write_workspace_file",
  "read_workspace_file",
]);

const FOREACH_HINT = `{"itemsFrom":"<storageKey>","as":"item"}`;

/** Names models write as if they were actions, with what to do instead. */
const NOT_ACTIONS: Readonly<Record<string, string>> = {
  foreach: `not an action — repeat steps with a phase-level forEach ${FOREACH_HINT} and {{item}} in the phase steps`,
  for_each: `not an action — repeat steps with a phase-level forEach ${FOREACH_HINT} and {{item}} in the phase steps`,
  loop: `not an action — repeat steps with a phase-level forEach ${FOREACH_HINT}`,
  repeat: `not an action — repeat steps with a phase-level forEach ${FOREACH_HINT}`,
  if: "not an action — plans are linear; express each branch as its own phase (or its own mission)",
  condition: "not an action — plans are linear; express each branch as its own phase (or its own mission)",
  capture: `not an action — attach an outputCapture {"method":"page_text","storageKey":"…"} to the step whose page you want to read`,
  output_capture: `not an action — attach an outputCapture {"method":"page_text","storageKey":"…"} to the step whose page you want to read`,
  extract: `not an action — attach an outputCapture {"method":"page_text","format":"json","storageKey":"…","validationPrompt":"…"} to the step whose page you want to read`,
  extract_data: `not an action — attach an outputCapture {"method":"page_text","format":"json","storageKey":"…","validationPrompt":"…"} to the step whose page you want to read`,
};

const WORKSPACE_PATH_MESSAGE = "requires params.path (relative to the workspace files folder)";

function anyText(params: JsonObject, keys: readonly string[]): boolean {
  return keys.some((key) => isText(params[key]));
}

function anyNumber(params: JsonObject, keys: readonly string[]): boolean {
  return keys.some((key) => isFiniteNumber(params[key]));
}

function clickIssue(params: JsonObject): string | undefined {
  if (anyText(params, ["target", "selector", "description"])) return undefined;
  if (isFiniteNumber(params.screenX) && isFiniteNumber(params.screenY)) return undefined;
  if (isFiniteNumber(params.relX) && isFiniteNumber(params.relY)) return undefined;
  if (isFiniteNumber(params.x) && isFiniteNumber(params.y)) {
    return params.x === 0 && params.y === 0 ? "click x/y cannot both be 0 without selector or description" : undefined;
  }
  return "click requires selector/description or coordinates";
}

function commandIssue(action: string, params: JsonObject): string | undefined {
  const key = COMMAND_PARAM_KEYS.find((name) => hasPlaceholders(params[name]));
  if (key === undefined) return undefined;
  return (
    `${action} params.${key} must not hold {{placeholders}} — captured text is never substituted into a command; ` +
    "write the command literally"
  );
}

/** The reason a step with this action and these params cannot run, or undefined when it can. */
export function stepParamIssue(action: unknown, params: unknown): string | undefined {
  const name = normalizeStepAction(action);
  const p: JsonObject = isPlainObject(params) ? params : {};
  if (ACTIONS_NEEDING_PARAMS.has(name) && Object.keys(p).length === 0) return "empty params";
  if (isCommandStep(name, p)) {
    const issue = commandIssue(isCommandAction(name) ? name : normalizeStepAction(p.type), p);
    if (issue !== undefined) return issue;
  }
  switch (name) {
    case "focus":
      return isText(p.windowId) ? undefined : "focus requires params.windowId";
    case "navigate":
      return anyText(p, ["url", "href", "target", "command"]) ? undefined : "navigate requires params.url";
    case "wait":
      return anyNumber(p, ["duration", "ms", "timeout"]) ? undefined : "wait requires params.duration";
    case "wait_for":
      return isPlainObject(p.postcondition) && isText(p.postcondition.kind)
        ? undefined
        : "wait_for requires params.postcondition with a kind";
    case "type":
      return anyText(p, ["text", "content", "prompt", "message"]) ? undefined : "type requires params.text";
    case "keys": {
      const keys = p.keys;
      const ok = isText(keys) || (Array.isArray(keys) && keys.length > 0 && keys.every(isText));
      return ok ? undefined : "keys requires params.keys";
    }
    case "scroll":
      return anyNumber(p, ["amount", "delta", "scroll"]) || isText(p.direction)
        ? undefined
        : "scroll requires amount, delta, or direction";
    case "click":
      return clickIssue(p);
    case "save_artifact":
      return anyText(p, ["content", "text"]) ? undefined : "save_artifact requires params.content";
    case "write_workspace_file":
    case "save_workspace_file":
      if (!anyText(p, ["path", "name", "file"])) return `write_workspace_file ${WORKSPACE_PATH_MESSAGE}`;
      return anyText(p, ["content", "text"]) ? undefined : "write_workspace_file requires params.content";
    case "read_workspace_file":
    case "load_workspace_file":
      return anyText(p, ["path", "name", "file"]) ? undefined : `read_workspace_file ${WORKSPACE_PATH_MESSAGE}`;
    case "host_bridge":
      return isText(p.capability) && anyText(p, ["resourceId", "path", "windowId"])
        ? undefined
        : "host_bridge requires params.capability and params.resourceId (a full host file path or window id)";
  }
  return Object.hasOwn(NOT_ACTIONS, name) ? NOT_ACTIONS[name] : undefined;
}

interface PlanLike {
  phases?: unknown;
}

/** Every step of the plan that cannot run, in plan order. Steps the user drives by hand are not checked. */
export function validatePlanParams(plan: PlanLike): ParamIssue[] {
  const issues: ParamIssue[] = [];
  const phases = Array.isArray(plan?.phases) ? plan.phases : [];
  phases.forEach((phase: unknown, phaseIndex: number) => {
    const steps = isPlainObject(phase) && Array.isArray(phase.steps) ? phase.steps : [];
    steps.forEach((step: unknown, stepIndex: number) => {
      const record = isPlainObject(step) ? step : {};
      const action = normalizeStepAction(record.action);
      const params = isPlainObject(record.params) ? record.params : {};
      if (params.credentialTakeover === true) return;
      const reason = stepParamIssue(action, params);
      if (reason !== undefined) issues.push({ phaseIndex, stepIndex, action, reason });
    });
  });
  return issues;
}

/** One line per issue for the first `limit` issues, in the words the planner prompts use. */
export function summarizeParamIssues(issues: readonly ParamIssue[], limit = 10): string {
  return issues
    .slice(0, Math.max(0, limit))
    .map((issue) => `phase ${issue.phaseIndex + 1} step ${issue.stepIndex + 1} ${issue.action}: ${issue.reason}`)
    .join("\n");
}
