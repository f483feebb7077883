// A narrated product tour as a source document: the steps said, what each did, and the record
// of what was said, shown and done.

import { detectCadence } from "../synthesis/cadence";
import { cadenceSentence, cutText, minutesSeconds, windowLabel } from "./composeText";
import type { ComposedDocument } from "./composedDocument";
import { type SpokenSegment, recognizeSpokenSteps } from "./spokenSteps";

export interface TourScene {
  atMs: number;
  windowTitle?: string;
  process?: string;
  summary?: string;
}

export interface TourAction {
  atMs: number;
  description: string;
}

export interface TourInput {
  title?: string;
  startedAt: number;
  durationMs: number;
  narration: SpokenSegment[];
  scenes: TourScene[];
  actions: TourAction[];
  recordingName?: string;
}

const MAX_SCREEN_LABELS = 8;
const MAX_ACTION_STEPS = 50;
const MAX_LISTED_ACTIONS = 200;
const DID_PER_STEP = 3;

const sceneLabel = (scene: TourScene) => windowLabel(scene.windowTitle, scene.process, 70) || "screen";
const startText = (ms: number) => new Date(ms).toISOString().slice(0, 16).replace("T", " ");

function distinctConsecutive(descriptions: string[]): string[] {
  return descriptions.filter((d, i) => d !== descriptions[i - 1]);
}

function stepLines(input: TourInput): string[] {
  const spoken = recognizeSpokenSteps(input.narration, { pausesAreBoundaries: true });
  if (spoken.structured)
    return spoken.steps.map((step, index) => {
      const until = spoken.steps[index + 1]?.atMs ?? Infinity;
      const did = [
        ...new Set(input.actions.filter((a) => a.atMs >= step.atMs && a.atMs < until).map((a) => a.description)),
      ];
      const shown = did.slice(0, DID_PER_STEP).join("; ") + (did.length > DID_PER_STEP ? "; …" : "");
      return `${index + 1}. ${step.text}${did.length ? ` (did: ${shown})` : ""}`;
    });
  if (input.actions.length < 3) return [];
  return distinctConsecutive(input.actions.map((a) => a.description))
    .slice(0, MAX_ACTION_STEPS)
    .map((description, index) => `${index + 1}. ${description}`);
}

function screenLines(scenes: TourScene[]): string[] {
  const lines: string[] = [];
  // A screen the user comes back to is named again only when there is something new to say of it.
  const shown = new Set<string>();
  for (const scene of scenes) {
    const label = sceneLabel(scene);
    const summary = scene.summary?.trim();
    if (!summary && shown.has(label)) continue;
    lines.push(`${minutesSeconds(scene.atMs)} · ${label}${summary ? ` — ${cutText(summary, 300)}` : ""}`);
    shown.add(label);
  }
  return lines;
}

export function tourDocument(input: TourInput): ComposedDocument {
  const title = cutText(input.title?.trim() || "Product tour", 96);
  const labels = [...new Set(input.scenes.map(sceneLabel))].filter((label) => label !== "screen");
  const said = input.narration.filter((segment) => segment.text.trim() !== "");
  const cadence = cadenceSentence(detectCadence(said.map((s) => s.text).join("\n")));
  const screens = labels.length ? `. Screens shown: ${labels.slice(0, MAX_SCREEN_LABELS).join(", ")}` : "";
  const steps = stepLines(input);
  // One blank line around each section (the one between two sections is shared).
  const section = (heading: string, lines: string[]) => ["", heading, ...lines];
  const markdown = [
    `# ${title}`,
    "",
    ...(cadence ? [cadence] : []),
    `Tour recorded ${startText(input.startedAt)} (${minutesSeconds(input.durationMs)})${screens}.`,
    ...(input.recordingName ? [`The clicks and typing were saved as the macro "${input.recordingName}".`] : []),
    "",
    ...steps,
    ...section(
      "## What was said",
      said.map((s) => `[${minutesSeconds(s.atMs)}] ${s.boundary ? "(new step) " : ""}${s.text.trim()}`),
    ),
    ...section("## What was on screen", screenLines(input.scenes)),
    ...section(
      "## What you did",
      input.actions.slice(0, MAX_LISTED_ACTIONS).map((a) => `${minutesSeconds(a.atMs)} · ${a.description}`),
    ),
  ]
    .join("\n")
    .trim();
  return { markdown, title, stepCount: steps.length };
}
