// A recording (or a chain of them) as a mission plan the workflow engine runs: one phase per
// recording, one plan step per recorded step. A masked entry never carries its value here: the
// plan, its trace and its repairs keep an empty text, and the value goes to the engine apart.

import type {
  FailurePolicy,
  JsonObject,
  MissionPhase,
  MissionStep,
  MultiWindowMissionPlan,
  TargetApplication,
} from "../plan/planTypes";
import type { MacroParameterField, MacroRecording, MacroStep } from "./macroRecording";

export interface MacroPlanOptions {
  /** Recorded window id to live window id. */
  windowMap?: Record<string, string>;
  /** Parameter id to text; secret parameters take none. */
  parameterValues?: Record<string, string>;
  /** Secret reference to value: read only to know which references are resolved. */
  secretValues?: Record<string, string>;
  credentialTakeover?: boolean;
  targetApplication?: TargetApplication;
  failurePolicy?: FailurePolicy;
  interStepDelayMs?: number;
  newId?: () => string;
}

export interface MacroChainOptions {
  failurePolicy?: FailurePolicy;
  interStepDelayMs?: number;
  /** Per recording id; secret values are not taken by a chain. */
  perRecording?: Record<string, Pick<MacroPlanOptions, "windowMap" | "parameterValues">>;
  newId?: () => string;
}

export type MacroChainResult = { ok: true; plan: MultiWindowMissionPlan } | { ok: false; error: string };

export const RECORDED_MACRO_PHASE_ID = "phase_recorded_macro";
export const MACRO_COMPILE_CHAT_ID = "macro-compile";
export const MACRO_CHAIN_CHAT_ID = "macro-chain";
export const CHAIN_NEEDS_RECORDING = "Macro chain needs at least one recording.";
const DEFAULT_TARGET: TargetApplication = { type: "any_matching", value: "recorded_macro" };
/** The params members a parameter may set; `type` and `windowId` never. */
const SUBSTITUTABLE_FIELDS: ReadonlySet<string> = new Set<MacroParameterField>([
  "text",
  "url",
  "href",
  "target",
  "command",
]);

type Shape = (params: MacroStep["params"]) => JsonObject;

/** The params each action replays with; `type` always comes from the action, never from stored params. */
const SHAPES: Record<MacroStep["action"], Shape> = {
  click: (p) => ({
    type: "click",
    normalizedRel: true,
    relX: p.relX,
    relY: p.relY,
    button: p.button,
    clickCount: p.clickCount,
  }),
  type: (p) => ({ type: "type", text: p.text }),
  keys: (p) => ({ type: "keys", keys: p.keys }),
  scroll: (p) => ({ type: "scroll", relX: p.relX, relY: p.relY, delta: p.delta }),
  focus: () => ({ type: "focus" }),
  navigate: (p) => ({ url: p.url, href: p.href, target: p.target, command: p.command }),
  wait: (p) => ({ type: "wait", duration: p.duration, ms: p.ms, timeout: p.timeout }),
  wait_for: (p) => ({
    type: "wait_for",
    postcondition: p.postcondition,
    timeoutMs: p.timeoutMs,
    pollIntervalMs: p.pollIntervalMs,
  }),
};

function withoutUndefined(value: JsonObject): JsonObject {
  return Object.fromEntries(Object.entries(value).filter(([, member]) => member !== undefined));
}

/** Step seq → params member → value, from the text and url parameters that have a value. */
function substitutionsOf(recording: MacroRecording, values: Record<string, string> | undefined) {
  const bySeq = new Map<number, Record<string, string>>();
  for (const parameter of recording.parameters ?? []) {
    const value = values?.[parameter.id];
    if (parameter.kind === "secret" || typeof value !== "string") continue;
    for (const occurrence of parameter.occurrences ?? []) {
      if (!SUBSTITUTABLE_FIELDS.has(occurrence.field)) continue;
      bySeq.set(occurrence.stepSeq, { ...bySeq.get(occurrence.stepSeq), [occurrence.field]: value });
    }
  }
  return bySeq;
}

interface Converted {
  phase: MissionPhase;
  unresolvedSecrets: string[];
}

function convertRecording(recording: MacroRecording, options: MacroPlanOptions, stepIdPrefix: string): Converted {
  const substitutions = substitutionsOf(recording, options.parameterValues);
  const unresolved: string[] = [];
  let requiresApproval = false;
  const steps: MissionStep[] = recording.steps.map((recorded) => {
    const recordedId = recorded.recordedWindowId;
    const windowId = recordedId === undefined ? undefined : (options.windowMap?.[recordedId] ?? recordedId);
    const shape = SHAPES[recorded.action];
    const params: JsonObject = shape ? { windowId, ...shape(recorded.params) } : { windowId };
    if (recorded.action === "type" && recorded.params.masked === true) {
      const ref = typeof recorded.params.secretRef === "string" ? recorded.params.secretRef : "";
      params.text = "";
      params.masked = true;
      params.secretRef = ref;
      const value = ref ? options.secretValues?.[ref] : undefined;
      if (typeof value !== "string" || value === "") {
        unresolved.push(ref);
        requiresApproval = true;
        if (options.credentialTakeover) params.credentialTakeover = true;
      }
    }
    Object.assign(params, substitutions.get(recorded.seq));
    if (recorded.action === "click") {
      if (recorded.elementAnchor) params.elementAnchor = structuredClone(recorded.elementAnchor);
      if (recorded.postElementAnchor) params.postElementAnchor = structuredClone(recorded.postElementAnchor);
    }
    if (recorded.requiresApproval === true) {
      params.requiresApproval = true;
      requiresApproval = true;
    }
    const step: MissionStep = {
      id: `${stepIdPrefix}${recorded.seq}`,
      action: recorded.action,
      params: withoutUndefined(params),
    };
    if (recorded.verify) step.verify = structuredClone(recorded.verify) as unknown as MissionStep["verify"];
    return step;
  });
  const phase: MissionPhase = {
    id: RECORDED_MACRO_PHASE_ID,
    label: recording.displayName,
    targetApplication: options.targetApplication ?? { ...DEFAULT_TARGET },
    steps,
    failurePolicy: options.failurePolicy ?? "retry",
  };
  if (requiresApproval) phase.requiresApproval = true;
  return { phase, unresolvedSecrets: [...new Set(unresolved)] };
}

const ENVIRONMENT_BINDING = /^environment:(.+)$/;

function newPlanId(options: { newId?: () => string }): string {
  return options.newId ? options.newId() : globalThis.crypto.randomUUID();
}

export function macroRecordingToMissionPlan(
  recording: MacroRecording,
  goal: string,
  options: MacroPlanOptions = {},
): MultiWindowMissionPlan {
  const { phase, unresolvedSecrets } = convertRecording(recording, options, "macro_");
  const metadata: JsonObject = {};
  if ((options.interStepDelayMs ?? 0) > 0) metadata.interStepDelayMs = options.interStepDelayMs;
  metadata.sourceRecordingId = recording.recordingId;
  if (recording.sourceLiveSessionId) metadata.sourceLiveSessionId = recording.sourceLiveSessionId;
  if (unresolvedSecrets.length > 0) metadata.unresolvedSecrets = unresolvedSecrets;
  const plan: MultiWindowMissionPlan = {
    id: newPlanId(options),
    goal: goal.trim() || recording.displayName,
    chatId: MACRO_COMPILE_CHAT_ID,
    phases: [phase],
    metadata,
  };
  const binding =
    typeof recording.executionBinding === "string" ? ENVIRONMENT_BINDING.exec(recording.executionBinding) : null;
  if (binding) plan.defaultExecutionTarget = { kind: "environment", environmentId: binding[1] };
  return plan;
}

/** One mission with one phase per recording; it neither heals nor updates replay statistics. */
export function macroChainToMissionPlan(
  recordings: readonly MacroRecording[],
  goal: string,
  options: MacroChainOptions = {},
): MacroChainResult {
  if (recordings.length === 0) return { ok: false, error: CHAIN_NEEDS_RECORDING };
  const unresolvedSecrets: string[] = [];
  const phases = recordings.map((recording, i) => {
    const own = options.perRecording?.[recording.recordingId] ?? {};
    const { phase, unresolvedSecrets: refs } = convertRecording(
      recording,
      {
        windowMap: own.windowMap,
        parameterValues: own.parameterValues,
        failurePolicy: options.failurePolicy ?? "skip",
      },
      `chain${i}_macro_`,
    );
    for (const ref of refs) unresolvedSecrets.push(`chain${i}:${ref}`);
    return { ...phase, id: `chain_${i}_${recording.recordingId}`, label: `${i + 1}. ${recording.displayName}` };
  });
  const metadata: JsonObject = {
    source: MACRO_CHAIN_CHAT_ID,
    sourceRecordingIds: recordings.map((r) => r.recordingId),
  };
  if ((options.interStepDelayMs ?? 0) > 0) metadata.interStepDelayMs = options.interStepDelayMs;
  if (unresolvedSecrets.length > 0) metadata.unresolvedSecrets = unresolvedSecrets;
  return {
    ok: true,
    plan: {
      id: newPlanId(options),
      goal: goal.trim() || `Chain: ${recordings.map((r) => r.displayName).join(" → ")}`,
      chatId: MACRO_CHAIN_CHAT_ID,
      phases,
      metadata,
    },
  };
}
