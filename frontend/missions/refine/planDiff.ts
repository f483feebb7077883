// Compares a plan with its rewrite: phases and steps are matched by id across the whole plan, and
// every change is sorted into buckets so the view can filter by kind of change.

import { isPlainObject, type MissionPhase, type MissionStep, type MultiWindowMissionPlan } from "../../plan/planTypes";
import { sameJsonValue } from "./canonicalJson";
import { actionBucket, fieldBucket, orderedBuckets, type DiffBucket } from "./diffBuckets";

export type DiffChangeKind = "added" | "removed" | "changed";

export interface FieldChange {
  path: string;
  kind: DiffChangeKind;
  before: unknown;
  after: unknown;
  bucket: DiffBucket;
}

export interface PlanDiffEntry {
  type: "phase" | "step";
  kind: "added" | "removed" | "modified";
  phaseId: string;
  phaseLabel: string;
  stepId?: string;
  actionBefore?: string;
  actionAfter?: string;
  before?: unknown;
  after?: unknown;
  fields: FieldChange[];
  buckets: DiffBucket[];
}

export interface PlanDiffStats {
  phasesAdded: number;
  phasesRemoved: number;
  phasesModified: number;
  stepsAdded: number;
  stepsRemoved: number;
  stepsModified: number;
  timingSavedMs: number;
}

export interface PlanDiff {
  entries: PlanDiffEntry[];
  bucketCounts: Record<DiffBucket, number>;
  stats: PlanDiffStats;
}

const PHASE_FIELDS = [
  "label",
  "targetApplication",
  "outputCapture",
  "failurePolicy",
  "requiresApproval",
  "forEach",
  "executionTarget",
] as const;

type Bucketer = (path: string) => DiffBucket;

function has(record: Record<string, unknown>, key: string): boolean {
  return Object.hasOwn(record, key) && record[key] !== undefined;
}

// Deeper objects are compared whole, so a plan nested without end cannot exhaust the stack.
const MAX_WALK_DEPTH = 32;

/** Field changes between two values, objects walked key by key in sorted order. */
function compareValues(
  before: unknown,
  after: unknown,
  path: string,
  bucketOf: Bucketer,
  out: FieldChange[],
  depth = 0,
): void {
  if (isPlainObject(before) && isPlainObject(after) && depth < MAX_WALK_DEPTH) {
    const keys = [...new Set([...Object.keys(before), ...Object.keys(after)])].sort();
    for (const key of keys) {
      const sub = path === "" ? key : `${path}.${key}`;
      const inBefore = has(before, key);
      const inAfter = has(after, key);
      if (!inBefore && !inAfter) continue;
      if (!inBefore)
        out.push({ path: sub, kind: "added", before: undefined, after: after[key], bucket: bucketOf(sub) });
      else if (!inAfter)
        out.push({ path: sub, kind: "removed", before: before[key], after: undefined, bucket: bucketOf(sub) });
      else compareValues(before[key], after[key], sub, bucketOf, out, depth + 1);
    }
    return;
  }
  if (!sameJsonValue(before, after)) {
    const where = path === "" ? "(value)" : path;
    out.push({ path: where, kind: "changed", before, after, bucket: bucketOf(where) });
  }
}

function withoutId(step: MissionStep): Record<string, unknown> {
  const { id: _id, ...rest } = step;
  return rest;
}

function wholeStepBuckets(step: MissionStep): DiffBucket[] {
  return orderedBuckets(["structure", actionBucket(String(step.action ?? ""), isPlainObject(step.outputCapture))]);
}

function emptyCounts(): Record<DiffBucket, number> {
  return { structure: 0, timing: 0, capture: 0, artifact: 0, content: 0, target: 0, verification: 0, other: 0 };
}

export function diffPlans(before: MultiWindowMissionPlan, after: MultiWindowMissionPlan): PlanDiff {
  const oldPhases = new Map<string, MissionPhase>();
  const oldSteps = new Map<string, { step: MissionStep; phaseId: string }>();
  for (const phase of before.phases ?? []) {
    oldPhases.set(phase.id, phase);
    for (const step of phase.steps ?? []) oldSteps.set(step.id, { step, phaseId: phase.id });
  }
  const newPhaseIds = new Set<string>();
  const newStepIds = new Set<string>();
  for (const phase of after.phases ?? []) {
    newPhaseIds.add(phase.id);
    for (const step of phase.steps ?? []) newStepIds.add(step.id);
  }

  const entries: PlanDiffEntry[] = [];
  const removedSteps = (phase: MissionPhase) => {
    for (const step of phase.steps ?? []) {
      if (newStepIds.has(step.id)) continue;
      entries.push({
        type: "step",
        kind: "removed",
        phaseId: phase.id,
        phaseLabel: phase.label,
        stepId: step.id,
        actionBefore: step.action,
        before: step,
        fields: [],
        buckets: wholeStepBuckets(step),
      });
    }
  };

  for (const phase of before.phases ?? []) {
    if (newPhaseIds.has(phase.id)) continue;
    entries.push({
      type: "phase",
      kind: "removed",
      phaseId: phase.id,
      phaseLabel: phase.label,
      before: phase,
      fields: [],
      buckets: ["structure"],
    });
    removedSteps(phase);
  }

  for (const phase of after.phases ?? []) {
    const old = oldPhases.get(phase.id);
    if (old === undefined) {
      entries.push({
        type: "phase",
        kind: "added",
        phaseId: phase.id,
        phaseLabel: phase.label,
        after: phase,
        fields: [],
        buckets: ["structure"],
      });
    } else {
      const fields: FieldChange[] = [];
      const bucketOf: Bucketer = (path) => fieldBucket(path, "");
      for (const field of PHASE_FIELDS) {
        compareValues({ [field]: old[field] }, { [field]: phase[field] }, "", bucketOf, fields);
      }
      if (fields.length > 0) {
        entries.push({
          type: "phase",
          kind: "modified",
          phaseId: phase.id,
          phaseLabel: phase.label,
          before: old,
          after: phase,
          fields,
          buckets: orderedBuckets(fields.map((f) => f.bucket)),
        });
      }
      removedSteps(old);
    }

    for (const step of phase.steps ?? []) {
      const known = oldSteps.get(step.id);
      if (known === undefined) {
        entries.push({
          type: "step",
          kind: "added",
          phaseId: phase.id,
          phaseLabel: phase.label,
          stepId: step.id,
          actionAfter: step.action,
          after: step,
          fields: [],
          buckets: wholeStepBuckets(step),
        });
        continue;
      }
      const fields: FieldChange[] = [];
      if (known.phaseId !== phase.id) {
        fields.push({ path: "phase", kind: "changed", before: known.phaseId, after: phase.id, bucket: "structure" });
      }
      const action = step.action === "save_artifact" ? step.action : String(known.step.action ?? "");
      compareValues(withoutId(known.step), withoutId(step), "", (path) => fieldBucket(path, action), fields);
      if (fields.length === 0) continue;
      entries.push({
        type: "step",
        kind: "modified",
        phaseId: phase.id,
        phaseLabel: phase.label,
        stepId: step.id,
        actionBefore: known.step.action,
        actionAfter: step.action,
        before: known.step,
        after: step,
        fields,
        buckets: orderedBuckets(fields.map((f) => f.bucket)),
      });
    }
  }
  return { entries, bucketCounts: countBuckets(entries), stats: statsOf(entries) };
}

function countBuckets(entries: readonly PlanDiffEntry[]): Record<DiffBucket, number> {
  const counts = emptyCounts();
  for (const entry of entries) for (const bucket of entry.buckets) counts[bucket] += 1;
  return counts;
}

function statsOf(entries: readonly PlanDiffEntry[]): PlanDiffStats {
  const stats: PlanDiffStats = {
    phasesAdded: 0,
    phasesRemoved: 0,
    phasesModified: 0,
    stepsAdded: 0,
    stepsRemoved: 0,
    stepsModified: 0,
    timingSavedMs: 0,
  };
  for (const entry of entries) {
    const noun = entry.type === "phase" ? "phases" : "steps";
    const kind = entry.kind === "added" ? "Added" : entry.kind === "removed" ? "Removed" : "Modified";
    stats[`${noun}${kind}`] += 1;
    for (const field of entry.fields) {
      const { before, after } = field;
      if (
        field.bucket === "timing" &&
        field.kind === "changed" &&
        typeof before === "number" &&
        typeof after === "number"
      ) {
        if (Number.isFinite(before) && Number.isFinite(after) && before > after) stats.timingSavedMs += before - after;
      }
    }
  }
  return stats;
}
