// Shapes of a mission plan. Plans are plain JSON records: they are stored, exported and sent to models
// as JSON, so absent optional fields are missing rather than null.

export type JsonObject = Record<string, unknown>;

export type ExecutionTarget = { kind: "host" } | { kind: "environment"; environmentId: string };

export type TargetApplicationType = "window_title" | "url" | "executable" | "any_matching";

export interface TargetApplication {
  type: TargetApplicationType | string;
  value: string;
  launchIfMissing?: boolean;
  launchCommand?: string;
}

export type CaptureMethod =
  "page_text" | "clipboard" | "selection_copy" | "screen_read" | "structured_extract" | "element_state";

export type CaptureFormat = "text" | "json" | "table" | "screenshot";

/** The subset of a UI element description that plan records carry; the desktop layer owns the full type. */
export interface PlanElementDescriptor {
  automationId?: string;
  name?: string;
  controlType?: string;
  [key: string]: unknown;
}

export interface CaptureElementProbe {
  anchor?: PlanElementDescriptor;
  appearedAfter?: PlanElementDescriptor;
  expect?: "exists" | "enabled" | "visible";
  windowId?: string;
}

export interface OutputCapture {
  method: CaptureMethod | string;
  format: CaptureFormat | string;
  storageKey: string;
  validationPrompt?: string;
  injectedBy?: string;
  derived?: unknown;
  elementProbe?: CaptureElementProbe;
}

export type PostconditionKind =
  | "element_appears"
  | "element_gone"
  | "element_value"
  | "focus_on"
  | "window_title_contains"
  | "url_contains"
  | "foreground_fingerprint"
  | "no_unexpected_foreground";

export interface Postcondition {
  kind: PostconditionKind | string;
  expected?: string;
  stability?: "high" | "medium" | "low" | string;
  target?: { automationId?: string; name?: string; controlType?: string; useStepAnchor?: boolean };
  allowed?: string[];
}

export interface StepVerifySpec {
  tier: string;
  postconditions: Postcondition[];
  timeoutMs?: number;
  pollIntervalMs?: number;
  onFail?: "escalate" | "skip" | string;
}

export interface MissionStep {
  id: string;
  action: string;
  params: JsonObject;
  executionTarget?: ExecutionTarget;
  outputCapture?: OutputCapture;
  verify?: StepVerifySpec;
  taskCritical?: boolean;
}

export interface PhaseForEach {
  itemsFrom: string;
  as: string;
  mode: "lines" | "json";
  max?: number;
}

export type FailurePolicy = "retry" | "skip" | "abort" | "ask_user";

export interface MissionPhase {
  id: string;
  label: string;
  targetApplication: TargetApplication;
  steps: MissionStep[];
  executionTarget?: ExecutionTarget;
  outputCapture?: OutputCapture;
  forEach?: PhaseForEach;
  failurePolicy: FailurePolicy;
  requiresApproval?: boolean;
}

export interface MultiWindowMissionPlan {
  id: string;
  goal: string;
  chatId: string;
  defaultExecutionTarget?: ExecutionTarget;
  phases: MissionPhase[];
  metadata?: JsonObject;
}

export type CaptureKind = "deterministic" | "vision" | "inferred" | "unavailable" | "element_state" | "cdp" | "context";

export interface PhaseOutput {
  phaseId: string;
  extractedData: Record<string, unknown>;
  rawContent?: string;
  /**
   * The text the window showed, as read: what loops, the Data Vault and watches take. Absent when the
   * capture read none (a guess, a verdict, a reason, a frame); its other texts are diagnosis.
   */
  content?: string;
  confidence: number;
  captureKind: CaptureKind | string;
  screenshot?: string;
}

export interface ParamIssue {
  phaseIndex: number;
  stepIndex: number;
  action: string;
  reason: string;
}

/** Marker on captures and steps that the capture-enrichment pass added. */
export const CAPTURE_ENRICHMENT_MARKER = "capture_enrichment";

export function isPlainObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A string that is not empty after trimming. */
export function isText(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}
