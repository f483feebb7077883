// Brings any incoming plan (a model reply, an import, an edit) into the shape the engine runs:
// defaults filled, ids unique, capture methods written as actions turned into captures.

import { systemClock } from "../common/clock";
import { normalizeStepAction } from "./actionVocabulary";
import { normalizeExecutionTarget } from "./executionTarget";
import {
  isPlainObject,
  isText,
  type FailurePolicy,
  type JsonObject,
  type MissionPhase,
  type MissionStep,
  type MultiWindowMissionPlan,
  type OutputCapture,
  type PhaseForEach,
} from "./planTypes";

export interface NormalizePlanOptions {
  idPrefix?: string;
  fallbackId?: string;
  fallbackChatId?: string;
  /** Clock for the generated plan id. */
  now?: () => number;
}

const FAILURE_POLICIES: ReadonlySet<string> = new Set(["retry", "skip", "abort", "ask_user"]);

/** Actions that are really capture methods, and the method each one means. */
const CAPTURE_METHOD_ACTIONS: Readonly<Record<string, string>> = {
  page_text: "page_text",
  get_page_text: "page_text",
  read_page: "page_text",
  read_page_text: "page_text",
  page_scrape: "page_text",
  scrape: "page_text",
  scrape_page: "page_text",
  extract_text: "page_text",
  get_text: "page_text",
  clipboard: "clipboard",
  read_clipboard: "clipboard",
  selection_copy: "selection_copy",
  copy_selection: "selection_copy",
  screen_read: "screen_read",
  read_screen: "screen_read",
  structured_extract: "structured_extract",
};

/** Hands out ids that are unique within one set: a taken id gets "_2", "_3", … */
export class UniqueIds {
  private readonly taken = new Set<string>();

  constructor(initial: Iterable<string> = []) {
    for (const id of initial) this.taken.add(id);
  }

  claim(wanted: string): string {
    let id = wanted;
    for (let n = 2; this.taken.has(id); n += 1) id = `${wanted}_${n}`;
    this.taken.add(id);
    return id;
  }
}

function textOr(value: unknown, fallback: string): string {
  return isText(value) ? value.trim() : fallback;
}

/** Models sometimes number their ids; a number is kept as its text rather than replaced. */
function idOr(value: unknown, fallback: string): string {
  return typeof value === "number" && Number.isFinite(value) ? String(value) : textOr(value, fallback);
}

function normalizeForEach(value: unknown): PhaseForEach | undefined {
  if (!isPlainObject(value) || !isText(value.itemsFrom)) return undefined;
  const forEach: PhaseForEach = {
    itemsFrom: value.itemsFrom.trim(),
    as: textOr(value.as, "item"),
    mode: value.mode === "json" ? "json" : "lines",
  };
  if (typeof value.max === "number" && Number.isFinite(value.max)) {
    forEach.max = Math.min(50, Math.max(1, Math.trunc(value.max)));
  }
  return forEach;
}

function rewriteCaptureAction(step: MissionStep): void {
  const method = Object.hasOwn(CAPTURE_METHOD_ACTIONS, step.action) ? CAPTURE_METHOD_ACTIONS[step.action] : undefined;
  if (method === undefined) return;
  const old = step.params;
  const keyParam = [old.storageKey, old.key, old.outputKey, old.saveAs].find(isText);
  const storageKey = (keyParam ?? step.id).trim();
  const format = old.format === "json" || old.format === "table" ? old.format : "text";
  const params: JsonObject = {
    duration: 300,
    reason: `settle, then capture (${step.action} is a capture method, not an action)`,
  };
  if (isText(old.windowId)) params.windowId = old.windowId;
  step.action = "wait";
  step.params = params;
  if (step.outputCapture === undefined) {
    const capture: OutputCapture = { method, format, storageKey };
    if (isText(old.validationPrompt)) capture.validationPrompt = old.validationPrompt;
    step.outputCapture = capture;
  }
}

function setTarget(record: { executionTarget?: unknown }): void {
  const target = normalizeExecutionTarget(record.executionTarget);
  if (target) record.executionTarget = target;
  else delete record.executionTarget;
}

function normalizeStep(
  raw: unknown,
  phaseIndex: number,
  stepIndex: number,
  prefix: string,
  ids: UniqueIds,
): MissionStep {
  const step = (isPlainObject(raw) ? raw : {}) as JsonObject & MissionStep;
  step.id = ids.claim(idOr(step.id, `${prefix}_step_${phaseIndex}_${stepIndex}`));
  step.action = normalizeStepAction(step.action);
  if (!isPlainObject(step.params)) step.params = {};
  rewriteCaptureAction(step);
  setTarget(step);
  if (step.action === "wait_for" && isPlainObject(step.params.postcondition)) {
    const postcondition = step.params.postcondition;
    if (!isText(postcondition.stability)) postcondition.stability = "high";
  }
  return step;
}

function normalizePhase(
  raw: unknown,
  index: number,
  prefix: string,
  phaseIds: UniqueIds,
  stepIds: UniqueIds,
): MissionPhase {
  const phase = (isPlainObject(raw) ? raw : {}) as JsonObject & MissionPhase;
  phase.id = phaseIds.claim(idOr(phase.id, `${prefix}_phase_${index}`));
  if (!isText(phase.label)) phase.label = `Phase ${index + 1}`;
  const steps: unknown[] = Array.isArray(phase.steps) ? phase.steps : [];
  phase.steps = steps.map((step, h) => normalizeStep(step, index, h, prefix, stepIds));
  setTarget(phase);
  if (!FAILURE_POLICIES.has(phase.failurePolicy as string)) phase.failurePolicy = "retry" as FailurePolicy;
  if (!isPlainObject(phase.targetApplication))
    phase.targetApplication = { type: "any_matching", value: "Tracked window" };
  if (phase.outputCapture !== undefined) {
    if (!isPlainObject(phase.outputCapture)) delete phase.outputCapture;
    else if (!isText(phase.outputCapture.storageKey)) phase.outputCapture.storageKey = `phase_${index}_capture`;
  }
  const forEach = normalizeForEach(phase.forEach);
  if (forEach) phase.forEach = forEach;
  else delete phase.forEach;
  return phase;
}

/** Normalises the plan in place and answers it. Never fails on shape: every missing part gets its default. */
export function normalizeMissionPlanShape(plan: unknown, options: NormalizePlanOptions = {}): MultiWindowMissionPlan {
  const record = (isPlainObject(plan) ? plan : {}) as JsonObject & MultiWindowMissionPlan;
  const prefix = options.idPrefix ?? "plan";
  const now = options.now ?? systemClock.now;
  if (!isText(record.id)) record.id = isText(options.fallbackId) ? options.fallbackId : `plan_${now()}`;
  if (!isText(record.chatId))
    record.chatId = isText(options.fallbackChatId) ? options.fallbackChatId : "mission-compile";
  if (typeof record.goal !== "string") record.goal = "";
  const target = normalizeExecutionTarget(record.defaultExecutionTarget);
  if (target) record.defaultExecutionTarget = target;
  else delete record.defaultExecutionTarget;
  const phaseIds = new UniqueIds();
  const stepIds = new UniqueIds();
  const phases: unknown[] = Array.isArray(record.phases) ? record.phases : [];
  record.phases = phases.map((phase, i) => normalizePhase(phase, i, prefix, phaseIds, stepIds));
  return record;
}
