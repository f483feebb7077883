// Regeneration without losing what the user did: each freshly generated candidate is set against
// the latest version of its process's candidate, which is kept, refreshed in place, or joined by
// a next version, as its state says; every other open version of that process stays as it is.

import type { OrgProcess } from "../orgModel/orgModelTypes";
import { allBound } from "./candidateSurfaces";
import {
  type CandidateSurface,
  type MissionCandidate,
  type ReconcileResult,
  type SupersededPromotion,
  isOpenReadiness,
} from "./candidateTypes";
import type { CandidateModel } from "./generateCandidates";

export const MAX_CANDIDATES = 300;
const SAMPLE_GROUP = "\u0000sample";
const NOT_DESCRIBED = "no longer described by the corpus";
const DISMISSED_CHANGED = "evidence changed since you dismissed this";
const EDITED_KEPT = "regenerated copy — your edited version is kept";

const groupOf = (candidate: MissionCandidate) =>
  candidate.sample ? SAMPLE_GROUP : (candidate.sourceProcessId ?? candidate.id);

/** The goal text's step pieces: it splits at each semicolon that a step number and ")" follow. */
const goalPieces = (goalText: string) => goalText.split(/;\s*(?=\d+\))/).length;

export function changeNote(old: MissionCandidate, fresh: MissionCandidate, process: OrgProcess | undefined): string {
  const steps = process ? process.steps.length : goalPieces(fresh.goalText);
  const changed = Math.abs(steps - goalPieces(old.goalText));
  let note = changed > 0 ? `${changed} step${changed === 1 ? "" : "s"} changed` : "wording changed";
  if (old.suggestedCadence !== fresh.suggestedCadence)
    note += `; cadence ${old.suggestedCadence ?? "unset"} → ${fresh.suggestedCadence ?? "unset"}`;
  return note;
}

/** The new surfaces, each bound as the old surface of the same id or system entity was. */
export function carryBindings(
  fresh: readonly CandidateSurface[],
  old: readonly CandidateSurface[],
): CandidateSurface[] {
  return fresh.map((surface) => {
    const previous = old.find(
      (o) =>
        o.boundWindowId &&
        (o.id === surface.id || (surface.systemEntityId !== undefined && o.systemEntityId === surface.systemEntityId)),
    );
    if (!previous) return { ...surface };
    const bound: CandidateSurface = { ...surface, boundWindowId: previous.boundWindowId };
    if (previous.boundLocationId !== undefined) bound.boundLocationId = previous.boundLocationId;
    if (previous.boundAt !== undefined) bound.boundAt = previous.boundAt;
    return bound;
  });
}

export const readinessForBindings = (surfaces: readonly CandidateSurface[]) =>
  allBound(surfaces) ? ("ready_to_walk" as const) : ("needs_binding" as const);

/** At most `cap` candidates: superseded ones go first, then the oldest by creation time. */
export function capCandidates(candidates: readonly MissionCandidate[], cap = MAX_CANDIDATES): MissionCandidate[] {
  let excess = candidates.length - cap;
  if (excess <= 0) return [...candidates];
  const dropped = new Set<MissionCandidate>();
  const byAge = (list: MissionCandidate[]) => list.sort((a, b) => a.createdAt - b.createdAt);
  for (const candidate of byAge(candidates.filter((c) => c.readiness === "superseded"))) {
    if (excess === 0) break;
    dropped.add(candidate);
    excess--;
  }
  for (const candidate of byAge(candidates.filter((c) => !dropped.has(c)))) {
    if (excess === 0) break;
    dropped.add(candidate);
    excess--;
  }
  return candidates.filter((candidate) => !dropped.has(candidate));
}

function latestOf(group: readonly MissionCandidate[]): MissionCandidate | undefined {
  let latest: MissionCandidate | undefined;
  for (const candidate of group)
    if (
      candidate.readiness !== "superseded" &&
      (!latest ||
        candidate.version > latest.version ||
        (candidate.version === latest.version && candidate.createdAt > latest.createdAt))
    )
      latest = candidate;
  return latest;
}

function nextVersion(
  fresh: MissionCandidate,
  old: MissionCandidate,
  diffNote: string,
  options: { bindings: boolean },
): MissionCandidate {
  const next: MissionCandidate = { ...fresh, version: old.version + 1, supersedesId: old.id, diffNote };
  if (options.bindings) {
    next.surfaces = carryBindings(fresh.surfaces, old.surfaces);
    next.readiness = readinessForBindings(next.surfaces);
  }
  return next;
}

export function reconcileCandidates(
  existing: readonly MissionCandidate[],
  generated: readonly MissionCandidate[],
  model: Pick<CandidateModel, "processes">,
): ReconcileResult {
  const result: MissionCandidate[] = existing.map((candidate) => ({ ...candidate }));
  const groups = new Map<string, MissionCandidate[]>();
  for (const candidate of result) {
    const key = groupOf(candidate);
    groups.set(key, [...(groups.get(key) ?? []), candidate]);
  }
  const replace = (old: MissionCandidate, next: MissionCandidate) => {
    result[result.indexOf(old)] = next;
  };
  const matched = new Set<string>();
  const supersededPromotions: SupersededPromotion[] = [];
  let added = 0;
  let updated = 0;
  let unchanged = 0;
  for (const fresh of generated) {
    const group = groups.get(groupOf(fresh)) ?? [];
    const latest = latestOf(group);
    if (!latest) {
      result.push(fresh);
      added++;
      continue;
    }
    // Every open version of the group is described by this candidate, not only the one it is set
    // against: an edited one kept beside its regenerated copy stays open.
    for (const candidate of group) if (candidate.readiness !== "superseded") matched.add(candidate.id);
    const process = model.processes.find((p) => p.id === fresh.sourceProcessId);
    const sameEvidence = latest.generatedFrom.evidenceHash === fresh.generatedFrom.evidenceHash;
    if (sameEvidence && latest.goalText === fresh.goalText && latest.suggestedCadence === fresh.suggestedCadence) {
      replace(latest, { ...latest, generatedFrom: { ...fresh.generatedFrom } });
      unchanged++;
    } else if (latest.readiness === "dismissed") {
      if (sameEvidence) {
        replace(latest, { ...latest, generatedFrom: { ...fresh.generatedFrom } });
        unchanged++;
      } else {
        replace(latest, { ...latest, readiness: "superseded" });
        result.push(nextVersion(fresh, latest, DISMISSED_CHANGED, { bindings: false }));
        added++;
      }
    } else if (latest.readiness === "walked" || latest.readiness === "promoted") {
      const next = nextVersion(fresh, latest, changeNote(latest, fresh, process), { bindings: true });
      result.push(next);
      added++;
      if (latest.readiness === "promoted")
        supersededPromotions.push({ candidateId: latest.id, title: latest.title, diffNote: next.diffNote ?? "" });
    } else if (latest.userEdited) {
      result.push(nextVersion(fresh, latest, EDITED_KEPT, { bindings: true }));
      added++;
    } else {
      const surfaces = carryBindings(fresh.surfaces, latest.surfaces);
      replace(latest, {
        ...fresh,
        id: latest.id,
        createdAt: latest.createdAt,
        version: latest.version + 1,
        surfaces,
        readiness: readinessForBindings(surfaces),
        diffNote: changeNote(latest, fresh, process),
      });
      updated++;
    }
  }
  const inCorpus = new Set(model.processes.map((process) => process.id));
  const keptAsEdited = (candidate: MissionCandidate) =>
    candidate.userEdited === true && candidate.sourceProcessId !== undefined && inCorpus.has(candidate.sourceProcessId);
  for (const [at, candidate] of result.entries())
    if (
      existing.some((e) => e.id === candidate.id) &&
      !matched.has(candidate.id) &&
      isOpenReadiness(candidate.readiness) &&
      !keptAsEdited(candidate)
    )
      result[at] = { ...candidate, readiness: "superseded", note: candidate.note ?? NOT_DESCRIBED };
  return { candidates: capCandidates(result), added, updated, unchanged, supersededPromotions };
}
