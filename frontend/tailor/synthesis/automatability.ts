// How well a process suits automation on this machine, 0..1, with the notes that explain it.

import type { Cadence } from "../orgModel/orgModelTypes";
import { matchesKnownSystem } from "./worldLinks";

export interface ScoredStep {
  description: string;
  systemName?: string;
  inferred?: boolean;
  evidence?: readonly unknown[];
  quote?: string;
}

export interface ProcessLike {
  steps: readonly ScoredStep[];
  systems?: readonly string[];
  cadence?: Cadence | string;
  systemNames?: readonly string[];
}

export interface AutomatabilitySignals {
  knownSystem: boolean;
  anySystem: boolean;
  uiVerbRatio: number;
  judgmentSteps: number;
  stepCount: number;
  cadenceStated: boolean;
  inferredRatio: number;
  editPressure: number;
}

export interface Automatability {
  score: number;
  reason: string;
  qualifies: boolean;
  signals: AutomatabilitySignals;
}

const UI_ACTION =
  /\b(?:open|launch|log ?in|sign ?in|navigate|go to|click|select|choose|enter|type|fill|input|paste|copy|export|download|upload|attach|import|send|email|submit|save|print|run|filter|search|sort|scroll|refresh|generate|pull|extract|update|edit|create|add|delete|remove|close|switch|drag|check|tick|toggle|confirm|record|post|approve|the button|press)\b/i;
const JUDGMENT =
  /\b(?:negotiat\w*|decid\w*|judg\w*|assess\w*|evaluat\w*|review and decide|escalat\w*|discuss\w*|meet with|interview\w*|call the|phone|persuad\w*|estimate|investigat\w*|diagnos\w*|resolve dispute|approve or reject|use (?:your|their) judg\w*|as appropriate|if needed|consult\w*)\b/i;

const percent = (ratio: number) => Math.round(ratio * 100);
const isInferred = (step: ScoredStep) => step.inferred === true || ((step.evidence?.length ?? 0) === 0 && !step.quote);

export function scoreAutomatability(
  process: ProcessLike,
  context: { knownSystems: ReadonlySet<string>; editPressure?: number },
): Automatability {
  const steps = process.steps;
  const s = steps.length;
  const q = steps.filter((step) => UI_ACTION.test(step.description)).length;
  const h = steps.filter((step) => JUDGMENT.test(step.description)).length;
  const i = steps.filter(isInferred).length;
  const named = [
    ...(process.systemNames ?? []),
    ...steps.flatMap((step) => (step.systemName ? [step.systemName] : [])),
    ...(process.systems ?? []),
  ].filter((name) => name.trim() !== "");
  const notes: string[] = [];
  let score = 0;

  const knownSystem = named.some((name) => matchesKnownSystem(name, context.knownSystems));
  if (knownSystem) {
    score += 0.25;
    notes.push("uses a system this machine has seen");
  } else if (named.length > 0) {
    score += 0.1;
    notes.push("names a system not yet seen on this machine");
  } else notes.push("no system named");

  const uiVerbRatio = s > 0 ? q / s : 0;
  score += 0.3 * uiVerbRatio;
  if (uiVerbRatio >= 0.5) notes.push("steps are concrete UI actions");
  else if (s > 0) notes.push(`only ${percent(uiVerbRatio)}% of steps are UI actions`);

  const cadenceStated = Boolean(process.cadence) && process.cadence !== "ad_hoc";
  if (cadenceStated) {
    score += 0.15;
    notes.push(`stated cadence (${process.cadence})`);
  }
  if (h > 0) {
    score -= Math.min(0.3, 0.1 * h);
    notes.push(`${h} step(s) need human judgment`);
  }
  if (s >= 3 && s <= 20) score += 0.2;
  else if (s >= 1 && s < 3) {
    score += 0.05;
    notes.push("fewer than 3 steps");
  } else if (s > 20) notes.push("more than 20 steps");
  else notes.push("no steps documented");

  const inferredRatio = s > 0 ? i / s : 1;
  if (inferredRatio > 0) score -= 0.2 * inferredRatio;
  if (inferredRatio >= 0.5) notes.push(`${percent(inferredRatio)}% of steps are inferred, not quoted`);

  const editPressure = Math.min(1, Math.max(0, context.editPressure ?? 0));
  if (editPressure > 0) {
    score -= 0.15 * editPressure;
    notes.push("earlier walkthroughs needed edits");
  }
  score = Math.round(Math.min(1, Math.max(0, score)) * 10_000) / 10_000;
  return {
    score,
    reason: notes.join("; "),
    qualifies: score >= 0.45,
    signals: {
      knownSystem,
      anySystem: named.length > 0,
      uiVerbRatio,
      judgmentSteps: h,
      stepCount: s,
      cadenceStated,
      inferredRatio,
      editPressure,
    },
  };
}
