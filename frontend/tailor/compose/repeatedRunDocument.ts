// A mission the user ran again and again, with the steps of its latest completed plan.

import type { MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { Cadence } from "../orgModel/orgModelTypes";
import { detectCadence } from "../synthesis/cadence";
import { cadenceSentence, cutText, isoDay } from "./composeText";
import type { ComposedDocument } from "./composedDocument";
import { titleFromText } from "./spokenSteps";

const DAY_MS = 86_400_000;
const MAX_PLAN_STEPS = 40;

export interface RepeatedRun {
  finishedAt?: number;
  completed: boolean;
}

/** Runs with one normalised goal; `planId` is the plan of the latest completed run. */
export interface RepeatedRunGroup {
  key: string;
  goal: string;
  planId?: string;
  runs: RepeatedRun[];
}

const GAP_CADENCES: readonly [number, number, Cadence][] = [
  [0.6, 1.6, "daily"],
  [5, 9, "weekly"],
  [25, 35, "monthly"],
  [80, 100, "quarterly"],
];

function cadenceOfRuns(group: RepeatedRunGroup): Cadence | undefined {
  const finishes = group.runs
    .filter((run) => run.completed && typeof run.finishedAt === "number")
    .map((run) => run.finishedAt as number)
    .sort((a, b) => a - b);
  if (finishes.length >= 3) {
    const gaps = finishes
      .slice(1)
      .map((at, i) => (at - finishes[i]) / DAY_MS)
      .sort((a, b) => a - b);
    const median = gaps[Math.floor(gaps.length / 2)];
    const match = GAP_CADENCES.find(([low, high]) => median >= low && median <= high);
    if (match) return match[2];
  }
  return detectCadence(group.goal);
}

const text = (value: unknown) => (typeof value === "string" && value.trim() ? value : undefined);

function planStepLine(step: MissionStep): string | undefined {
  const p = step.params ?? {};
  switch (step.action) {
    case "wait":
    case "wait_for":
    case "focus":
    case "scroll":
      return undefined;
    case "click":
      return `Click ${cutText(text(p.target) ?? text(p.description) ?? text(p.selector) ?? "", 80)}`.trim();
    case "type": {
      if (p.masked === true || p.credentialTakeover === true) return "Enter a credential (typed by you)";
      const target = text(p.target);
      return `Type "${cutText(text(p.text) ?? text(p.content) ?? "", 60)}"${target ? ` into ${cutText(target, 50)}` : ""}`;
    }
    case "keys":
      return `Press ${Array.isArray(p.keys) ? p.keys.join("+") : String(p.keys ?? "")}`.trim();
    case "navigate":
      return `Go to ${cutText(text(p.url) ?? text(p.href) ?? "", 120)}`.trim();
    case "save_artifact":
      return `Save ${cutText(text(p.name) ?? text(p.title) ?? "the result", 60)}`;
    case "write_workspace_file":
      return `Write ${text(p.path) ?? "a file"}`;
    case "read_workspace_file":
      return `Read ${text(p.path) ?? "a file"}`;
    default:
      return `${step.action} ${cutText(text(p.target) ?? text(p.description) ?? "", 80)}`.trim();
  }
}

export function repeatedRunDocument(group: RepeatedRunGroup, plan?: MultiWindowMissionPlan | null): ComposedDocument {
  const title = cutText(titleFromText(group.goal, group.goal), 96);
  const cadence = cadenceSentence(cadenceOfRuns(group));
  const times = group.runs.map((run) => run.finishedAt).filter((at): at is number => typeof at === "number");
  const first = times.length ? Math.min(...times) : undefined;
  const last = times.length ? Math.max(...times) : undefined;
  const count = group.runs.length;
  const completed = group.runs.filter((run) => run.completed).length;
  const steps: string[] = [];
  for (const phase of plan?.phases ?? [])
    for (const step of phase.steps) {
      const line = planStepLine(step);
      if (line && line !== steps[steps.length - 1] && steps.length < MAX_PLAN_STEPS) steps.push(line);
    }
  const markdown = [
    `# ${title}`,
    "",
    ...(cadence ? [cadence] : []),
    `You ran this mission ${count} time${count === 1 ? "" : "s"} between ${isoDay(first, "?")} and ${isoDay(last, "?")}; ${completed} completed.`,
    `Goal as written: ${cutText(group.goal, 400)}`,
    "",
    ...steps.map((line, index) => `${index + 1}. ${line}`),
  ]
    .join("\n")
    .trim();
  return { markdown, title, stepCount: steps.length };
}
