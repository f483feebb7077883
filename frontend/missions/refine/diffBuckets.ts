// The buckets a plan change is sorted into, with the rules that place a field path or a step action.

export type DiffBucket =
  "structure" | "timing" | "capture" | "artifact" | "content" | "target" | "verification" | "other";

/** The buckets in their fixed order, with their labels. */
export const DIFF_BUCKETS: readonly { id: DiffBucket; label: string }[] = [
  { id: "structure", label: "Added / removed" },
  { id: "timing", label: "Waits & timeouts" },
  { id: "capture", label: "Captures" },
  { id: "artifact", label: "Artifacts" },
  { id: "content", label: "Text & prompts" },
  { id: "target", label: "Targets" },
  { id: "verification", label: "Verification" },
  { id: "other", label: "Other params" },
];

const BUCKET_ORDER: readonly DiffBucket[] = DIFF_BUCKETS.map((bucket) => bucket.id);

export function bucketLabel(bucket: DiffBucket): string {
  return DIFF_BUCKETS.find((entry) => entry.id === bucket)?.label ?? bucket;
}

/** The distinct buckets in their fixed order. */
export function orderedBuckets(buckets: Iterable<DiffBucket>): DiffBucket[] {
  const present = new Set(buckets);
  return BUCKET_ORDER.filter((bucket) => present.has(bucket));
}

/** The bucket of a whole step's action (for steps that were added or removed). */
export function actionBucket(action: string, hasOutputCapture: boolean): DiffBucket {
  const name = action.toLowerCase();
  if (name === "save_artifact") return "artifact";
  if (/wait|sleep|delay|settle/.test(name)) return "timing";
  if (/capture|gather|read|scrape|extract|synth/.test(name) || hasOutputCapture) return "capture";
  if (/type|paste|prompt|fill/.test(name)) return "content";
  if (/verify|assert|check/.test(name)) return "verification";
  return "other";
}

const VERIFICATION_PATHS = new Set(["taskcritical", "failurepolicy", "requiresapproval"]);
const TARGET_WORDS = new Set(["url", "selector", "windowtitle", "window", "target", "anchor", "element"]);
const TIMING_WORDS = new Set([
  "ms",
  "timeout",
  "timeoutms",
  "duration",
  "durationms",
  "delay",
  "delayms",
  "wait",
  "waitms",
  "settle",
  "settlems",
  "interval",
  "intervalms",
  "pollms",
  "retrydelayms",
  "maxwaitms",
]);
const ARTIFACT_WORDS = new Set(["filename", "format", "mimetype"]);
const CONTENT_WORDS = new Set([
  "text",
  "prompt",
  "content",
  "value",
  "query",
  "message",
  "body",
  "template",
  "label",
  "goal",
]);

/** The bucket of a changed field by its path ("params.duration"); the first rule that matches wins. */
export function fieldBucket(path: string, action: string): DiffBucket {
  const lower = path.toLowerCase();
  const first = lower.split(".")[0];
  const cut = Math.max(lower.lastIndexOf("."), lower.lastIndexOf("_"));
  const word = lower.slice(cut + 1);
  if (first === "verify" || VERIFICATION_PATHS.has(lower)) return "verification";
  if (first === "outputcapture" || /storagekey|synthes/.test(lower) || /captures?(\.|$)/.test(lower)) return "capture";
  if (first === "executiontarget" || first === "targetapplication" || TARGET_WORDS.has(word)) return "target";
  if (TIMING_WORDS.has(word)) return "timing";
  if (action.toLowerCase() === "save_artifact" || ARTIFACT_WORDS.has(word) || word.startsWith("artifact"))
    return "artifact";
  if (CONTENT_WORDS.has(word) || word.startsWith("instruction")) return "content";
  return "other";
}
