// The runtime's error codes, their texts for the user, and the error the client throws.

import { isObject } from "./request";

export const RUNTIME_ERROR_TEXTS = {
  class_not_ready:
    "No model of this class is serving and this mode will not wait. Try the same mode without .fast, or a mode that can load one.",
  class_no_capacity:
    "A model of this class would fit only if something were stopped. Free memory in Corvanthe or pick a smaller mode.",
  class_no_route:
    "This box cannot serve this class at all. Activate a fleet that can, or add a provider key in Corvanthe.",
  class_gated: "This modality is switched off in Corvanthe (Setup › Media). Enable it there.",
  class_floor_blocked:
    "Every route for this class is above your privacy floor in Corvanthe. Lower the floor or choose a .local mode.",
  class_endpoint_mismatch: "The request named two different classes. Pick one mode.",
  class_unknown: "Unknown class in the mode id. Pick a listed Corvanthe mode.",
  mode_not_permitted: "Corvanthe does not allow this app to use that mode. Widen the app's mode set in Corvanthe.",
  plan_too_deep: "This request needs more model classes in sequence than one call allows. Split the request.",
  admission_timed_out: "A model was still loading when the request timed out. It is still loading — retry in a moment.",
  fusion_single_core: "Fusion is not available on a class that runs one core at a time. Use .auto or .deep instead.",
  cluster_unbound: "corvanthe/cluster needs a named cluster. Pick one in Corvanthe or use a different mode.",
  curator_unbound: "That cluster has no curator bound. Bind one in Corvanthe.",
  curator_lane_missing: "The bound curator lane is no longer on this box. Re-bind the cluster in Corvanthe.",
  curator_window_too_small: "The bound curator's context window is below the curator floor. Bind a larger curator.",
  cluster_class_unsupported: "Cluster mode cannot serve vision, perception, transcribe or embed. Use a different mode.",
  cluster_busy: "Another curation of that cluster is running. Retry shortly.",
  persist_not_permitted: "Corvanthe does not allow this app to write to the night's ledger.",
  artifact_expired: "The artifact expired. Re-run the request.",
  no_provider_configured:
    "Corvanthe Runtime has no provider configured. Add a provider key or download a local model in Corvanthe.",
  runtime_model_missing:
    "Corvanthe Runtime has no model that can serve this request. Download a local model or add a provider in Corvanthe.",
  engine_timeout: "Corvanthe Runtime timed out. Retry, or pick a faster mode.",
  unauthorized:
    "Corvanthe Runtime rejected the secret key. Copy the runtime's secret from Corvanthe into Settings → API Keys → Corvanthe Runtime.",
  rate_limited: "Corvanthe Runtime is rate limiting requests. Wait a moment and retry.",
  unreachable:
    "Corvanthe Runtime is not running or is unreachable (on another machine: check it is up and that this PC can reach it on the network). Start Corvanthe, then use Recheck / Auto Detect in Settings → API Keys → Corvanthe Runtime.",
  lane_lacks_vision:
    "the runtime routed this screenshot to a model lane that cannot read images (no vision projector / mmproj loaded). A retry usually lands on the vision lane; if it keeps happening, load the vision model's mmproj in Corvanthe or pin Vision to corvanthe/vision (auto), which may wait for the vision lane instead of substituting.",
  lane_stalled:
    "the runtime's model lane did not start answering in time — it is usually still busy with earlier requests. Wait a minute before retrying (an immediate retry queues behind the stalled work), or ask the Corvanthe host to restart that lane.",
  unknown: "Corvanthe Runtime returned an error.",
} as const;

export type RuntimeErrorCode = keyof typeof RUNTIME_ERROR_TEXTS;
const isErrorCode = (v: unknown): v is RuntimeErrorCode =>
  typeof v === "string" && Object.hasOwn(RUNTIME_ERROR_TEXTS, v);

export interface RuntimeErrorInfo {
  code: RuntimeErrorCode;
  status: number;
  runtimeMessage?: string;
  fix: string[];
  cls?: string;
  clusterCandidates?: unknown[];
  message: string;
}

export class CorvantheRuntimeError extends Error {
  constructor(readonly info: RuntimeErrorInfo) {
    super(info.message);
    this.name = "CorvantheRuntimeError";
  }
}

export function describeRuntimeError(status: number, bodyText: string): RuntimeErrorInfo {
  let json: unknown;
  try {
    json = JSON.parse(bodyText);
  } catch {
    json = undefined;
  }
  const root = isObject(json) ? json : {};
  const errorObject = isObject(root.error) ? root.error : {};
  const rawCode = typeof errorObject.code === "string" ? errorObject.code : undefined;
  const runtimeMessage =
    typeof errorObject.message === "string" && errorObject.message.trim() ? errorObject.message.trim() : undefined;
  const extension = isObject(root.corvanthe)
    ? root.corvanthe
    : isObject(errorObject.corvanthe)
      ? errorObject.corvanthe
      : {};
  const fix = Array.isArray(extension.fix) ? extension.fix.filter((f): f is string => typeof f === "string") : [];

  const raw = bodyText.toLowerCase();
  let code: RuntimeErrorCode;
  if (isErrorCode(rawCode)) code = rawCode;
  else if (raw.includes("image input is not supported") || /\bmmproj\b/.test(raw)) code = "lane_lacks_vision";
  else if (raw.includes("no configured vision-capable model") || raw.includes("image attachments but no"))
    code = "class_no_route";
  else if (raw.includes("ttfb_timeout")) code = "lane_stalled";
  else if (status === 401 || status === 403) code = "unauthorized";
  else if (status === 429 || /\b429\b/.test(raw) || raw.includes("quota") || raw.includes("resource_exhausted"))
    code = "rate_limited";
  else if (status === 504) code = "engine_timeout";
  else code = "unknown";

  const text = RUNTIME_ERROR_TEXTS[code];
  const parts = [`Corvanthe Runtime: ${text}`];
  if (runtimeMessage) {
    if (code === "unknown") parts.push(runtimeMessage);
    else if (!text.includes(runtimeMessage)) parts.push(`(${runtimeMessage})`);
  }
  if (fix.length > 0) parts.push(`Fix: ${fix.join(" · ")}`);
  parts.push(`[${code} · HTTP ${status}]`);
  const info: RuntimeErrorInfo = { code, status, fix, message: parts.join(" ") };
  if (runtimeMessage) info.runtimeMessage = runtimeMessage;
  if (typeof extension.class === "string") info.cls = extension.class;
  if (Array.isArray(extension.candidates)) info.clusterCandidates = extension.candidates;
  return info;
}

export function transportError(code: "engine_timeout" | "unreachable"): CorvantheRuntimeError {
  return new CorvantheRuntimeError({
    code,
    status: 0,
    fix: [],
    message: `Corvanthe Runtime: ${RUNTIME_ERROR_TEXTS[code]} [${code}]`,
  });
}
