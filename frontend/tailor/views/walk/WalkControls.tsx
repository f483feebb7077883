// The controls of the current step and of the walkthrough as a whole. Which step buttons show
// follows the step: a pending step is run (by Tailor, by the user, or asking first), an active
// one is finished by the user, a done one is accepted or corrected.

import { useState } from "react";
import { type AgendaStep, WALK_MODES, type WalkthroughState } from "../../walkthrough/walkthroughTypes";
import { TextEntry } from "./TextEntry";
import type { WalkOperations } from "./walkPort";
import { WALK_BUTTONS, WALK_PLACEHOLDERS, macroNamePlaceholder } from "./walkTexts";

const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 text-xs hover:bg-zinc-800 disabled:opacity-40";
const MAIN = "rounded bg-teal-700 px-2 py-0.5 text-xs text-white hover:bg-teal-600 disabled:opacity-40";

export interface WalkControlsProps {
  state: WalkthroughState;
  walk: WalkOperations;
  act: (operation: () => unknown) => void;
  onAbort: () => void;
}

export function WalkControls({ state, walk, act, onAbort }: WalkControlsProps) {
  const step = state.agenda[state.currentIndex];
  const running = state.status === "running";
  const paused = state.session?.status === "paused";
  const [name, setName] = useState("");
  return (
    <div className="flex flex-col gap-2 text-xs">
      {step && running && <StepButtons step={step} walk={walk} act={act} />}
      {running && <InsertStep after={state.currentIndex} walk={walk} act={act} />}
      <div className="flex flex-wrap items-center gap-1 border-t border-zinc-800 pt-2">
        <button
          type="button"
          className={BUTTON}
          disabled={!running}
          onClick={() => act(() => (paused ? walk.resume() : walk.pause()))}
        >
          {paused ? WALK_BUTTONS.resume : WALK_BUTTONS.pause}
        </button>
        <input
          aria-label="Macro name"
          placeholder={macroNamePlaceholder(state.title)}
          className="min-w-0 flex-1 rounded bg-zinc-900 px-1"
          value={name}
          disabled={!running}
          onChange={(event) => setName(event.target.value)}
        />
        <button
          type="button"
          className={MAIN}
          disabled={!running}
          onClick={() => act(() => walk.finish(name.trim() || undefined))}
        >
          {WALK_BUTTONS.finish}
        </button>
        <button type="button" className={BUTTON} disabled={state.status === "finishing"} onClick={onAbort}>
          {WALK_BUTTONS.abort}
        </button>
      </div>
    </div>
  );
}

interface StepProps {
  step: AgendaStep;
  walk: WalkOperations;
  act: (operation: () => unknown) => void;
}

function StepButtons({ step, walk, act }: StepProps) {
  const [correction, setCorrection] = useState("");
  const pending = step.status === "pending";
  const runAs = (mode: "user" | "ask") =>
    act(async () => {
      walk.setMode(step.index, mode);
      await walk.runCurrent();
    });
  return (
    <div className="flex flex-col gap-1" aria-label="Current step">
      <p className="text-zinc-500" data-testid="walk-mode-help">
        {WALK_MODES[step.mode].label} — {WALK_MODES[step.mode].help}
      </p>
      <div className="flex flex-wrap gap-1">
        {(pending || step.status === "needs_repair") && (
          <button type="button" className={MAIN} onClick={() => act(() => walk.runCurrent())}>
            {WALK_BUTTONS.run}
          </button>
        )}
        {pending && (
          <>
            <button type="button" className={BUTTON} onClick={() => runAs("user")}>
              {WALK_BUTTONS.handOver}
            </button>
            <button type="button" className={BUTTON} onClick={() => runAs("ask")}>
              {WALK_BUTTONS.askFirst}
            </button>
          </>
        )}
        {(step.status === "active" || step.status === "needs_repair") && (
          <button type="button" className={BUTTON} onClick={() => act(() => walk.completeCurrent())}>
            {WALK_BUTTONS.done}
          </button>
        )}
        {step.status === "done" && (
          <button type="button" className={MAIN} onClick={() => act(() => walk.completeCurrent())}>
            {WALK_BUTTONS.next}
          </button>
        )}
        <button
          type="button"
          aria-pressed={step.verificationPoint}
          className={BUTTON}
          onClick={() => act(() => walk.markVerificationPoint(step.index, !step.verificationPoint))}
        >
          {WALK_BUTTONS.verifyHere}
        </button>
        {step.status !== "skipped" && (
          <button type="button" className={BUTTON} onClick={() => act(() => walk.skipCurrent())}>
            {WALK_BUTTONS.skip}
          </button>
        )}
        {!pending && (
          <button type="button" className={BUTTON} onClick={() => act(() => walk.redoCurrent())}>
            {WALK_BUTTONS.redo}
          </button>
        )}
      </div>
      {!pending && step.status !== "skipped" && (
        <TextEntry
          label="Correction"
          placeholder={WALK_PLACEHOLDERS.correction}
          value={correction}
          onChange={setCorrection}
        >
          <button
            type="button"
            className={BUTTON}
            onClick={() => {
              act(() => walk.showMe(correction));
              setCorrection("");
            }}
          >
            {WALK_BUTTONS.showMe}
          </button>
        </TextEntry>
      )}
    </div>
  );
}

function InsertStep({ after, walk, act }: { after: number; walk: WalkOperations; act: StepProps["act"] }) {
  const [text, setText] = useState("");
  const insert = (manual: boolean) => {
    act(() => walk.insertStep(after, text, { manual }));
    setText("");
  };
  return (
    <TextEntry label="New step" placeholder={WALK_PLACEHOLDERS.newStep} value={text} onChange={setText}>
      <button type="button" className={BUTTON} onClick={() => insert(false)}>
        {WALK_BUTTONS.insert}
      </button>
      <button type="button" className={BUTTON} onClick={() => insert(true)}>
        {WALK_BUTTONS.manual}
      </button>
    </TextEntry>
  );
}
