import { ChevronDown, ChevronRight, Plus } from "lucide-react";
import { type ReactNode, useEffect, useMemo, useRef, useState } from "react";
import type { MultiWindowMissionPlan, PhaseOutput } from "../../../../plan/planTypes";
import type { RunStatus, TraceStep } from "../../../../plan/run";
import { phaseKey } from "../../../refine/selection";
import type { EditorContext, WindowChoice } from "./editorContext";
import { PhaseHeader } from "./PhaseHeader";
import { type EditResult, addPhase, insertBlankStep } from "./planEdits";
import type { PlanRecording } from "./planRecording";
import { RecordingBanner } from "./RecordingBanner";
import { NO_SELECTION, type SelectionHandlers } from "./selectionHandlers";
import { StepRow } from "./StepRow";
import type { VaultKeyEntry } from "./variables";

export interface PlanEditorProps {
  plan: MultiWindowMissionPlan;
  /** Only in idle, completed or failed, and not while a refine call runs. */
  editable: boolean;
  onCommit: (plan: MultiWindowMissionPlan, label: string, notice?: string) => void;
  onNotice: (text: string) => void;
  status: RunStatus;
  position: { phase: number; step: number };
  trace: readonly TraceStep[];
  outputs: readonly PhaseOutput[];
  selection?: SelectionHandlers;
  windows?: readonly WindowChoice[];
  vault?: readonly VaultKeyEntry[];
  refineItem?: (key: string) => void;
  workspaceName?: (environmentId: string) => string | undefined;
  /** Shown under the running step (the active run wait). */
  underCurrentStep?: ReactNode;
  /** Keep the running step in view; off while something else holds it (a pause's card). */
  followRun?: boolean;
  /** Compact rows for views that show a plan beside other work. */
  density?: "full" | "compact";
  /** Recording steps into the plan; without it the menus offer no recording. */
  recording?: PlanRecording;
}

const NONE: readonly never[] = [];
const isActive = (status: RunStatus) => status === "running" || status === "paused" || status === "approval_needed";

function outputText(output: PhaseOutput): string {
  return output.rawContent ?? JSON.stringify(output.extractedData, null, 2);
}

/** A structured, in-place editor of a mission plan; every change goes out through `onCommit`. */
export function PlanEditor(props: PlanEditorProps) {
  const { plan, status, position, trace, outputs, selection = NO_SELECTION } = props;
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [userScrolled, setUserScrolled] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const active = isActive(status);
  const follow = active && props.followRun !== false;
  const editable = props.editable && !selection.active;

  const recording = props.recording;
  const apply = (result: EditResult) =>
    result.ok ? props.onCommit(result.plan, result.label, result.notice) : props.onNotice(result.notice);
  const ctx: EditorContext = {
    plan,
    editable,
    apply,
    notice: props.onNotice,
    windows: props.windows ?? NONE,
    vault: props.vault ?? NONE,
    refineItem: props.refineItem,
    record: recording
      ? (place) => {
          const refusal = recording.start(plan, place);
          if (refusal) props.onNotice(refusal);
        }
      : undefined,
  };

  const lastTrace = useMemo(() => {
    const byStep = new Map<string, TraceStep>();
    for (const entry of trace) byStep.set(entry.stepId, entry);
    return byStep;
  }, [trace]);

  const currentStepId = plan.phases[position.phase]?.steps[position.step]?.id;
  const scrollToCurrent = () => {
    if (!currentStepId) return;
    const rows = root.current?.querySelectorAll<HTMLElement>("[data-step-id]") ?? [];
    Array.from(rows)
      .find((row) => row.dataset.stepId === currentStepId)
      ?.scrollIntoView?.({ block: "nearest" });
  };
  useEffect(() => {
    if (follow && !userScrolled) scrollToCurrent();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [follow, userScrolled, currentStepId]);
  useEffect(() => {
    if (!active) setUserScrolled(false);
  }, [active]);

  const toggle = (id: string) =>
    setCollapsed((set) => {
      const next = new Set(set);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const jumpTo = (id: string) => {
    setCollapsed((set) => {
      const next = new Set(set);
      next.delete(id);
      return next;
    });
    const sections = root.current?.querySelectorAll<HTMLElement>("[data-phase-section]") ?? [];
    Array.from(sections)
      .find((section) => section.dataset.phaseSection === id)
      ?.scrollIntoView?.({ block: "start" });
  };

  const done = (index: number) => status === "completed" || (active && index < position.phase);
  return (
    <div
      ref={root}
      className={`flex flex-col gap-2 ${props.density === "compact" ? "text-[11px]" : "text-xs"}`}
      onWheel={() => active && setUserScrolled(true)}
    >
      {recording && (
        <RecordingBanner
          recording={recording}
          plan={plan}
          editable={props.editable}
          apply={apply}
          notice={props.onNotice}
        />
      )}
      <nav aria-label="Phases" className="flex flex-wrap items-center gap-1">
        {plan.phases.map((phase, index) => (
          <button
            key={phase.id}
            type="button"
            data-state={done(index) ? "done" : active && index === position.phase ? "current" : undefined}
            className={`rounded border px-1.5 text-[10px] ${selection.isSelected(phaseKey(phase.id)) ? "border-teal-500" : "border-zinc-700"} ${collapsed.has(phase.id) ? "opacity-50" : ""} ${active && index === position.phase ? "bg-sky-900" : done(index) ? "bg-zinc-800" : ""}`}
            onClick={() => jumpTo(phase.id)}
          >
            {index + 1}. {phase.label}
          </button>
        ))}
        <button type="button" className="text-[10px] text-zinc-500" onClick={() => setCollapsed(new Set())}>
          Expand all
        </button>
        <button
          type="button"
          className="text-[10px] text-zinc-500"
          onClick={() => setCollapsed(new Set(plan.phases.map((phase) => phase.id)))}
        >
          Collapse all
        </button>
        {active && userScrolled && (
          <button
            type="button"
            className="text-[10px] text-sky-300"
            onClick={() => {
              setUserScrolled(false);
              scrollToCurrent();
            }}
          >
            Jump to current step
          </button>
        )}
      </nav>
      {plan.phases.map((phase, phaseIndex) => {
        const output = outputs.find((entry) => entry.phaseId === phase.id);
        return (
          <section
            key={phase.id}
            data-phase-section={phase.id}
            aria-label={`Phase ${phaseIndex + 1}`}
            className="rounded border border-zinc-800 p-1.5"
          >
            <button
              type="button"
              className="float-left mr-1 mt-1 text-zinc-500"
              aria-label={collapsed.has(phase.id) ? "Expand phase" : "Collapse phase"}
              onClick={() => toggle(phase.id)}
            >
              {collapsed.has(phase.id) ? <ChevronRight size={12} /> : <ChevronDown size={12} />}
            </button>
            <PhaseHeader
              ctx={ctx}
              index={phaseIndex}
              phase={phase}
              selection={selection}
              workspaceName={props.workspaceName ?? (() => undefined)}
            />
            {!collapsed.has(phase.id) && (
              <>
                <ol className="mt-1 flex flex-col gap-1">
                  {phase.steps.map((step, stepIndex) => (
                    <StepRow
                      key={step.id}
                      ctx={ctx}
                      at={{ phase: phaseIndex, step: stepIndex }}
                      phase={phase}
                      step={step}
                      trace={lastTrace.get(step.id)}
                      current={active && phaseIndex === position.phase && stepIndex === position.step}
                      selection={selection}
                      below={
                        active && phaseIndex === position.phase && stepIndex === position.step
                          ? props.underCurrentStep
                          : undefined
                      }
                    />
                  ))}
                </ol>
                {editable && (
                  <button
                    type="button"
                    className="mt-1 flex items-center gap-1 text-[10px] text-zinc-500"
                    onClick={() => ctx.apply(insertBlankStep(plan, phaseIndex, phase.steps.length - 1, "Add step"))}
                  >
                    <Plus size={10} /> Add step
                  </button>
                )}
                {output && (
                  <details className="mt-1 rounded border border-zinc-800 p-1">
                    <summary className="text-[10px] text-zinc-400">Phase output (cross-app context)</summary>
                    <pre className="max-h-40 overflow-y-auto whitespace-pre-wrap text-[10px] text-zinc-300">
                      {outputText(output)}
                    </pre>
                  </details>
                )}
              </>
            )}
          </section>
        );
      })}
      {editable && (
        <button
          type="button"
          title="Append an empty phase (inherits the last phase's target and failure policy)"
          className="flex items-center gap-1 self-start rounded border border-dashed border-zinc-700 px-2 text-[10px] text-zinc-400"
          onClick={() => ctx.apply(addPhase(plan, plan.phases.length - 1))}
        >
          <Plus size={10} /> Add phase
        </button>
      )}
    </div>
  );
}
