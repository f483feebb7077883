// The two collections Tailor fills by itself: the user's own macros and repeated mission runs,
// and the Artifact Library's evidence.

import type { JournalEntry } from "../../missions/records/journalFold";
import { isDescribableRecording, macroDocument } from "../compose/macroDocument";
import { type RepeatedRunGroup, repeatedRunDocument } from "../compose/repeatedRunDocument";
import type { TailorCollection } from "../orgModel/orgModelTypes";
import { tailorSettingsOf } from "../orgModel/tailorSettings";
import { artifactIsEvidence } from "./importRules";
import {
  ARTIFACTS_COLLECTION_ID,
  type ImportItem,
  type ImportOverride,
  type ImportServiceDeps,
  USAGE_COLLECTION_ID,
  USAGE_MIN_COMPLETED_RUNS,
} from "./importTypes";

const GOAL_KEY_CHARS = 160;
const RUN_PATH_KEY_CHARS = 80;

export interface CollectionRun {
  collection: TailorCollection;
  items: ImportItem[];
  skipped: [];
  overrides: Map<string, ImportOverride>;
  options: Record<string, never>;
}

export const normaliseGoal = (goal: string) =>
  goal
    .toLowerCase()
    .replace(/[^a-z0-9 ]/g, " ")
    .replace(/ +/g, " ")
    .trim()
    .slice(0, GOAL_KEY_CHARS);

function usableRecordings(deps: ImportServiceDeps) {
  const named = new Set(
    deps.orgModel
      .getState()
      .documents.filter((d) => d.collectionId !== USAGE_COLLECTION_ID && d.status !== "stale" && d.recordingId)
      .map((d) => d.recordingId),
  );
  return deps.macros.loadAll().filter((r) => isDescribableRecording(r) && !named.has(r.recordingId));
}

export function repeatedRunGroups(deps: ImportServiceDeps): RepeatedRunGroup[] {
  const tailorPlans = new Set(
    deps.history
      .list()
      .filter((entry) => entry.plan.metadata?.source === "tailor")
      .map((entry) => entry.plan.id),
  );
  const groups = new Map<string, JournalEntry[]>();
  for (const entry of deps.journal.list()) {
    if (entry.planId.startsWith("tailor:") || tailorPlans.has(entry.planId)) continue;
    const key = normaliseGoal(entry.goal ?? "");
    if (!key) continue;
    groups.set(key, [...(groups.get(key) ?? []), entry]);
  }
  const result: RepeatedRunGroup[] = [];
  for (const [key, entries] of groups) {
    const runs = [...entries].sort((a, b) => a.finishedAt - b.finishedAt);
    const completed = runs.filter((run) => run.outcome === "completed");
    if (completed.length < USAGE_MIN_COMPLETED_RUNS) continue;
    result.push({
      key,
      goal: runs[runs.length - 1].goal ?? key,
      planId: completed[completed.length - 1].planId,
      runs: runs.map((run) => ({ finishedAt: run.finishedAt, completed: run.outcome === "completed" })),
    });
  }
  return result.sort((a, b) => b.runs.length - a.runs.length);
}

export function usagePreview(deps: ImportServiceDeps) {
  let repeatedMissions = 0;
  try {
    repeatedMissions = repeatedRunGroups(deps).length;
  } catch {
    repeatedMissions = 0;
  }
  return {
    enabled: tailorSettingsOf(deps.settings()).learnFromUse,
    macros: usableRecordings(deps).length,
    repeatedMissions,
  };
}

const collectionHasDocuments = (deps: ImportServiceDeps, id: string) =>
  deps.orgModel.getState().documents.some((d) => d.collectionId === id);

export function usageRun(deps: ImportServiceDeps, collection: () => TailorCollection): CollectionRun | null {
  const recordings = usableRecordings(deps);
  const groups = repeatedRunGroups(deps);
  if (recordings.length === 0 && groups.length === 0 && !collectionHasDocuments(deps, USAGE_COLLECTION_ID)) return null;
  const items: ImportItem[] = [];
  const overrides = new Map<string, ImportOverride>();
  const add = (item: ImportItem, override: ImportOverride) => {
    items.push(item);
    overrides.set(item.path as string, override);
  };
  for (const recording of recordings) {
    const document = macroDocument(recording);
    const path = `macro:${recording.recordingId}`;
    add(
      {
        path,
        name: `${document.title}.md`,
        ext: "md",
        sizeBytes: document.markdown.length,
        modifiedAt: recording.createdAt,
        sourceKind: "macro",
      },
      {
        text: document.markdown,
        originOverride: path,
        recordingId: recording.recordingId,
        detail: `macro · ${document.stepCount} step(s)`,
      },
    );
  }
  const plans = new Map(deps.history.list().map((entry) => [entry.plan.id, entry.plan]));
  for (const group of groups) {
    const document = repeatedRunDocument(group, group.planId ? plans.get(group.planId) : undefined);
    const path = `run:${group.key.slice(0, RUN_PATH_KEY_CHARS)}`;
    const lastFinish = group.runs[group.runs.length - 1]?.finishedAt ?? 0;
    add(
      {
        path,
        name: `${document.title}.md`,
        ext: "md",
        sizeBytes: document.markdown.length,
        modifiedAt: lastFinish,
        sourceKind: "run",
      },
      {
        text: document.markdown,
        originOverride: path,
        detail: `mission run ${group.runs.length}× · ${document.stepCount} step(s)`,
      },
    );
  }
  return { collection: collection(), items, skipped: [], overrides, options: {} };
}

export function artifactsRun(deps: ImportServiceDeps, collection: () => TailorCollection): CollectionRun | null {
  const evidence = deps.artifacts.list().filter(artifactIsEvidence);
  if (evidence.length === 0 && !collectionHasDocuments(deps, ARTIFACTS_COLLECTION_ID)) return null;
  const items: ImportItem[] = [];
  const overrides = new Map<string, ImportOverride>();
  for (const artifact of evidence) {
    const path = `${artifact.name}#${artifact.timestamp}`;
    const ext = /\.([^.]+)$/.exec(artifact.name)?.[1]?.toLowerCase() ?? "txt";
    items.push({
      path,
      name: artifact.name,
      ext,
      sizeBytes: artifact.content.length,
      modifiedAt: artifact.timestamp,
      sourceKind: "artifact",
    });
    overrides.set(path, {
      text: artifact.content,
      originOverride: `artifact:${artifact.workflowId}/${artifact.phaseId}/${artifact.name}`,
    });
  }
  return { collection: collection(), items, skipped: [], overrides, options: {} };
}
