// The agenda a walkthrough starts from, and the command texts Live Mode receives for a step.

import type { OrgProcess } from "../orgModel/orgModelTypes";
import type { AgendaStep } from "./walkthroughTypes";

const STEP_NUMBER = /\d+\)/;
const FINAL_PUNCTUATION = /[;.]$/;

function freshStep(index: number, description: string, fields: Partial<AgendaStep> = {}): AgendaStep {
  return {
    index,
    description,
    inferred: false,
    mode: "auto",
    status: "pending",
    edited: false,
    note: "",
    manual: false,
    verificationPoint: false,
    ...fields,
  };
}

/** The goal text's numbered pieces; the whole text when it has no step numbers. */
export function goalPieces(goalText: string): string[] {
  const pieces = goalText.split(STEP_NUMBER);
  const steps = pieces.length > 1 ? pieces.slice(1) : pieces;
  return steps.map((piece) => piece.trim().replace(FINAL_PUNCTUATION, "").trim()).filter((piece) => piece !== "");
}

export function buildAgenda(goalText: string, process: OrgProcess | undefined): AgendaStep[] {
  if (process && process.steps.length > 0) {
    return process.steps.map((step, index) =>
      freshStep(index, step.description, {
        systemName: step.systemName,
        expectedOutcome: step.expectedOutcome,
        inferred: step.inferred || step.evidence.length === 0,
      }),
    );
  }
  return goalPieces(goalText).map((piece, index) => freshStep(index, piece));
}

export function newAgendaStep(index: number, text: string, manual: boolean): AgendaStep {
  return freshStep(index, text, { inferred: true, mode: manual ? "user" : "auto", edited: true, manual });
}

export function autoCommand(step: AgendaStep): string {
  const where = step.systemName ? ` in the ${step.systemName} window` : "";
  const expected = step.expectedOutcome ? ` Expected: ${step.expectedOutcome}.` : "";
  return `${step.description}${where}.${expected}`;
}

export function askCommand(step: AgendaStep): string {
  return `Before doing this step, ask me the one thing you need to know, then wait for my answer: "${step.description}".`;
}

export function correctionCommand(step: AgendaStep, correction: string): string {
  const should = correction ? `What should have happened: ${correction}. ` : "";
  return (
    `That was wrong. ${should}Propose and perform the corrected action for this step: "${step.description}". ` +
    "Resolve the target by its on-screen name, not by coordinates."
  );
}
