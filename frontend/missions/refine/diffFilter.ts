// Chooses the changes a sentence talks about (a highlight of the rewrite or the user's comment) and
// applies such a choice to a diff.

import { orderedBuckets, type DiffBucket } from "./diffBuckets";
import type { PlanDiff, PlanDiffEntry } from "./planDiff";

export interface DiffFilter {
  buckets: DiffBucket[];
  stepIds: string[];
  phaseIds: string[];
}

export const EMPTY_DIFF_FILTER: DiffFilter = { buckets: [], stepIds: [], phaseIds: [] };

const BUCKET_KEYWORDS: readonly [DiffBucket, readonly string[]][] = [
  [
    "timing",
    ["wait", "timeout", "settle", "delay", "ms", "millisecond", "second", "faster", "slower", "sped", "speed", "sleep"],
  ],
  [
    "capture",
    [
      "captur",
      "synthes",
      "storage key",
      "storagekey",
      "conclusion",
      "gather",
      "scrape",
      "extract",
      "clipboard",
      "page_text",
      "page text",
    ],
  ],
  [
    "artifact",
    ["artifact", "save_artifact", "file name", "filename", "markdown", ".md", ".json", ".csv", "report file", "format"],
  ],
  [
    "content",
    ["prompt", "text", "content", "rewrit", "reword", "template", "message", "instruction", "appendix", "body"],
  ],
  ["target", ["url", "selector", "window", "target", "anchor", "element", "navigate"]],
  ["verification", ["verif", "assert", "probe", "check", "approval", "failure policy", "failurepolicy", "retry"]],
  [
    "structure",
    [
      "added",
      "removed",
      "new step",
      "new phase",
      "deleted",
      "dropped",
      "inserted",
      "reorder",
      "moved",
      "split",
      "merged",
    ],
  ],
];

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// A keyword counts at the start of a word; one that begins with punctuation (".md") may follow anything.
function keywordPattern(words: readonly string[]): RegExp {
  const parts = words.map((word) => (/^\w/.test(word) ? `(?<![\\p{L}\\p{N}_])${escape(word)}` : escape(word)));
  return new RegExp(parts.join("|"), "iu");
}

const BUCKET_PATTERNS: readonly [DiffBucket, RegExp][] = BUCKET_KEYWORDS.map(([bucket, words]) => [
  bucket,
  keywordPattern(words),
]);

function mentions(text: string, id: string): boolean {
  return new RegExp(`(?<![\\p{L}\\p{N}_])${escape(id)}(?![\\p{L}\\p{N}_])`, "u").test(text);
}

export function diffFilterFromText(text: string, diff: PlanDiff): DiffFilter {
  const buckets = BUCKET_PATTERNS.filter(([bucket, pattern]) => diff.bucketCounts[bucket] > 0 && pattern.test(text));
  const stepIds = new Set<string>();
  const phaseIds = new Set<string>();
  for (const entry of diff.entries) {
    if (entry.stepId !== undefined && mentions(text, entry.stepId)) stepIds.add(entry.stepId);
    if (mentions(text, entry.phaseId)) phaseIds.add(entry.phaseId);
  }
  return { buckets: orderedBuckets(buckets.map(([bucket]) => bucket)), stepIds: [...stepIds], phaseIds: [...phaseIds] };
}

export function isEmptyDiffFilter(filter: DiffFilter): boolean {
  return filter.buckets.length === 0 && filter.stepIds.length === 0 && filter.phaseIds.length === 0;
}

export function applyDiffFilter(diff: PlanDiff, filter: DiffFilter): PlanDiffEntry[] {
  if (isEmptyDiffFilter(filter)) return diff.entries;
  const buckets = new Set(filter.buckets);
  const steps = new Set(filter.stepIds);
  const phases = new Set(filter.phaseIds);
  const carriesBucket = (entry: PlanDiffEntry) => entry.buckets.some((bucket) => buckets.has(bucket));
  if (steps.size === 0 && phases.size === 0) return diff.entries.filter(carriesBucket);
  return diff.entries.filter(
    (entry) =>
      (entry.stepId !== undefined && steps.has(entry.stepId)) || phases.has(entry.phaseId) || carriesBucket(entry),
  );
}
