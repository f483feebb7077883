// The walkthrough's agenda: a status dot per step, the mode choice while a step is pending, and
// the per-step edits (description, input label). Step texts come from the user's documents and
// the model, so they are shown as text.

import { useState } from "react";
import type { AgendaStep, WalkMode, WalkthroughState } from "../../walkthrough/walkthroughTypes";
import { WALK_MODES } from "../../walkthrough/walkthroughTypes";
import { TextEntry } from "./TextEntry";
import type { WalkOperations } from "./walkPort";
import { STATUS_DOTS, WALK_BUTTONS, WALK_PLACEHOLDERS } from "./walkTexts";

const BUTTON = "rounded border border-zinc-700 px-1.5 py-0.5 text-[11px] hover:bg-zinc-800 disabled:opacity-40";

type Draft = { index: number; kind: "edit" | "label"; text: string };

export interface WalkAgendaProps {
  state: WalkthroughState;
  walk: WalkOperations;
  act: (operation: () => unknown) => void;
}

export function WalkAgenda({ state, walk, act }: WalkAgendaProps) {
  const [draft, setDraft] = useState<Draft | null>(null);
  const running = state.status === "running";
  const save = (current: Draft) => {
    act(() =>
      current.kind === "edit"
        ? walk.editStep(current.index, current.text)
        : walk.markParameter(current.index, current.text),
    );
    setDraft(null);
  };
  return (
    <ol aria-label="Agenda" className="flex flex-col gap-1">
      {state.agenda.map((step) => (
        <li
          key={step.index}
          data-testid="walk-step"
          data-status={step.status}
          aria-current={step.index === state.currentIndex ? "step" : undefined}
          className={`flex flex-col gap-1 rounded px-2 py-1 ${step.index === state.currentIndex ? "bg-zinc-800" : ""}`}
        >
          <div className="flex items-start gap-2">
            <span
              role="img"
              aria-label={STATUS_DOTS[step.status].label}
              title={STATUS_DOTS[step.status].label}
              className={`mt-1 h-2.5 w-2.5 shrink-0 rounded-full ${STATUS_DOTS[step.status].colour}`}
            />
            <button
              type="button"
              className="min-w-0 flex-1 text-left text-zinc-100 [overflow-wrap:anywhere]"
              disabled={!running}
              onClick={() => act(() => walk.select(step.index))}
            >
              {step.index + 1}. {step.description}
            </button>
            {running && (
              <span className="flex shrink-0 gap-1">
                <button
                  type="button"
                  className={BUTTON}
                  onClick={() => setDraft({ index: step.index, kind: "edit", text: step.description })}
                >
                  {WALK_BUTTONS.edit}
                </button>
                <button
                  type="button"
                  className={BUTTON}
                  onClick={() => setDraft({ index: step.index, kind: "label", text: step.parameterLabel ?? "" })}
                >
                  {WALK_BUTTONS.inputLabel}
                </button>
              </span>
            )}
          </div>
          <StepFacts step={step} />
          {running && step.status === "pending" && (
            <ModeChoice step={step} onMode={(mode) => act(() => walk.setMode(step.index, mode))} />
          )}
          {draft?.index === step.index && (
            <div className="pl-4">
              <TextEntry
                label={draft.kind === "edit" ? "Step text" : WALK_BUTTONS.inputLabel}
                placeholder={draft.kind === "label" ? WALK_PLACEHOLDERS.label : undefined}
                value={draft.text}
                onChange={(text) => setDraft({ ...draft, text })}
                onEnter={() => save(draft)}
              >
                <button type="button" className={BUTTON} onClick={() => save(draft)}>
                  {WALK_BUTTONS.save}
                </button>
              </TextEntry>
            </div>
          )}
        </li>
      ))}
    </ol>
  );
}

function StepFacts({ step }: { step: AgendaStep }) {
  const facts = [
    step.status !== "pending" && STATUS_DOTS[step.status].label,
    step.systemName && `in ${step.systemName}`,
    step.expectedOutcome && `expected: ${step.expectedOutcome}`,
    step.inferred && "inferred",
    step.manual && "done by hand",
    step.parameterLabel && `input: ${step.parameterLabel}`,
    step.verificationPoint && "verified here",
    step.note && `correction: ${step.note}`,
  ].filter((fact): fact is string => typeof fact === "string" && fact !== "");
  if (facts.length === 0) return null;
  return <p className="pl-4 text-[11px] text-zinc-400 [overflow-wrap:anywhere]">{facts.join(" · ")}</p>;
}

function ModeChoice({ step, onMode }: { step: AgendaStep; onMode: (mode: WalkMode) => void }) {
  return (
    <div role="group" aria-label={`Mode for step ${step.index + 1}`} className="flex flex-wrap gap-1 pl-4">
      {(Object.keys(WALK_MODES) as WalkMode[]).map((mode) => (
        <button
          key={mode}
          type="button"
          aria-pressed={step.mode === mode}
          title={WALK_MODES[mode].help}
          className={`rounded px-1.5 py-0.5 text-[11px] ${step.mode === mode ? "bg-teal-900 text-teal-100" : "bg-zinc-900 text-zinc-300"}`}
          onClick={() => onMode(mode)}
        >
          {WALK_MODES[mode].label}
        </button>
      ))}
    </div>
  );
}
