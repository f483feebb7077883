import { useState } from "react";
import { looksLikeSecret } from "../macroQuality";
import type { MacroParameter, MacroStep } from "../macroRecording";
import { summarizeRecordedStep } from "../macroStepParams";
import { NumberField } from "./NumberField";
import { DEFAULT_INSERTED_WAIT_MS, type WaitCondition } from "./timelineEdit";

export interface TimelineStepRowProps {
  step: MacroStep;
  position: number;
  last: boolean;
  parameters: MacroParameter[];
  bindable: boolean;
  onMove: (delta: -1 | 1) => void;
  onDelete: () => void;
  onToggleApproval: () => void;
  onEditText: (text: string) => void;
  onMask: () => void;
  onInsertWait: (ms: number) => void;
  onInsertWaitFor: (condition: WaitCondition) => void;
  onBind: (existingId: string) => void;
  onClearParameter: (parameterId: string) => void;
}

const WAIT_RANGE = { min: 0, max: 600_000, step: 1 };
const BUTTON = "rounded border border-zinc-700 px-1 disabled:opacity-40";
// Short fields sized in characters, a few more than their longest placeholder, so none is clipped.
const FIELD = "rounded border border-zinc-700 bg-zinc-950 px-1";
type ConditionKind = WaitCondition["kind"];

function conditionOf(kind: ConditionKind, text: string, controlType: string): WaitCondition | null {
  const value = text.trim();
  if (!value) return null;
  if (kind === "element_appears")
    return { kind, name: value, ...(controlType.trim() ? { controlType: controlType.trim() } : {}) };
  return { kind, expected: value };
}

/** One step of the timeline with its edits. */
export function TimelineStepRow(props: TimelineStepRowProps) {
  const { step, position } = props;
  const [waitMs, setWaitMs] = useState(DEFAULT_INSERTED_WAIT_MS);
  const [kind, setKind] = useState<ConditionKind>("element_appears");
  const [conditionText, setConditionText] = useState("");
  const [controlType, setControlType] = useState("");
  const [bindTo, setBindTo] = useState("");
  const plainType = step.action === "type" && step.params.masked !== true;
  const text = step.params.text ?? "";
  const secretLooking = plainType && looksLikeSecret(text);
  const condition = conditionOf(kind, conditionText, controlType);
  return (
    <li className="space-y-1 rounded border border-zinc-800 p-1" data-step={position}>
      <div className="flex flex-wrap items-center gap-1">
        <span className="w-6 text-zinc-500">{position}.</span>
        <span className="flex-1">{summarizeRecordedStep(step)}</span>
        <button
          type="button"
          className={BUTTON}
          aria-label={`Move step ${position} up`}
          disabled={position === 1}
          onClick={() => props.onMove(-1)}
        >
          ↑
        </button>
        <button
          type="button"
          className={BUTTON}
          aria-label={`Move step ${position} down`}
          disabled={props.last}
          onClick={() => props.onMove(1)}
        >
          ↓
        </button>
        <label className="flex items-center gap-1" title="Replay pauses for approval at this step's phase when set">
          <input
            type="checkbox"
            aria-label={`Approval for step ${position}`}
            checked={step.requiresApproval === true}
            onChange={props.onToggleApproval}
          />
          approval
        </label>
        <button type="button" className={BUTTON} aria-label={`Delete step ${position}`} onClick={props.onDelete}>
          Delete
        </button>
      </div>
      {plainType && (
        <div className="flex flex-wrap items-center gap-1">
          <input
            aria-label={`Text of step ${position}`}
            value={text}
            onChange={(event) => props.onEditText(event.target.value)}
            className="flex-1 rounded border border-zinc-700 bg-zinc-950 px-1"
          />
          {secretLooking && <span className="text-amber-400">looks like a secret</span>}
          <button type="button" className={BUTTON} aria-label={`Mask step ${position}`} onClick={props.onMask}>
            Mask
          </button>
        </div>
      )}
      {props.parameters.length > 0 && (
        <div className="flex flex-wrap gap-1">
          {props.parameters.map((parameter) => (
            <span key={parameter.id} className="rounded bg-zinc-800 px-1">
              {parameter.id}{" "}
              <button type="button" className="text-zinc-400" onClick={() => props.onClearParameter(parameter.id)}>
                clear param
              </button>
            </span>
          ))}
        </div>
      )}
      <div className="flex flex-wrap items-center gap-1">
        <NumberField
          label={`Wait after step ${position} (ms)`}
          value={waitMs}
          range={WAIT_RANGE}
          onCommit={(ms) => setWaitMs(ms ?? DEFAULT_INSERTED_WAIT_MS)}
        />
        <button
          type="button"
          className={BUTTON}
          aria-label={`Insert wait after step ${position}`}
          onClick={() => props.onInsertWait(waitMs)}
        >
          Insert wait
        </button>
        <select
          aria-label={`Condition after step ${position}`}
          value={kind}
          onChange={(event) => setKind(event.target.value as ConditionKind)}
          className="bg-zinc-950"
        >
          <option value="element_appears">element appears</option>
          <option value="window_title_contains">window title contains</option>
          <option value="url_contains">url contains</option>
        </select>
        <input
          aria-label={`Condition text after step ${position}`}
          placeholder={kind === "element_appears" ? "element name" : "text"}
          value={conditionText}
          onChange={(event) => setConditionText(event.target.value)}
          className={`${FIELD} w-[16ch]`}
        />
        {kind === "element_appears" && (
          <input
            aria-label={`Control type after step ${position}`}
            placeholder="control type"
            value={controlType}
            onChange={(event) => setControlType(event.target.value)}
            className={`${FIELD} w-[16ch]`}
          />
        )}
        <button
          type="button"
          className={BUTTON}
          aria-label={`Insert wait for after step ${position}`}
          disabled={!condition}
          onClick={() => condition && props.onInsertWaitFor(condition)}
        >
          Insert wait for
        </button>
        {props.bindable && (
          <>
            <input
              aria-label={`Parameter id for step ${position}`}
              placeholder="new or existing id"
              value={bindTo}
              onChange={(event) => setBindTo(event.target.value)}
              className={`${FIELD} w-[22ch]`}
            />
            <button
              type="button"
              className={BUTTON}
              aria-label={`Bind param to step ${position}`}
              onClick={() => props.onBind(bindTo)}
            >
              Bind param
            </button>
          </>
        )}
      </div>
    </li>
  );
}
