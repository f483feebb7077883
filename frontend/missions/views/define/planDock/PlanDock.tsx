import { Pin, PinOff, Redo2, Undo2 } from "lucide-react";
import { useCallback, useEffect, useId, useMemo, useRef, useState } from "react";
import type { TimerApi } from "../../../../common/clock";
import type { WorkflowEngineApi } from "../../../engine/engineApi";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import { allSelectionKeys } from "../../../refine/selection";
import type { WorkflowEngineState } from "../../../../plan/run";
import { AUTO_APPROVE_DESCRIPTION, AUTO_APPROVE_PERSONAL_NOTE } from "../autoApprove";
import type { DesktopWindowSource } from "../../../../desktop/views/windowListModel";
import { EmptyState } from "../../../../ui/EmptyState";
import { useService } from "../../../../ui/useService";
import type { MissionViewServices } from "../missionViewServices";
import type { WindowChoice } from "../planEditor/editorContext";
import { PlanEditor } from "../planEditor/PlanEditor";
import type { SelectionHandlers } from "../planEditor/selectionHandlers";
import { approvalCard } from "./approvalCards";
import { ApprovalCardView } from "./ApprovalCardView";
import { DockHover, readDockPinned, writeDockPinned } from "./dockHeight";
import { DockNotice, type DockNoticeState } from "./dockNotice";
import { FixRequiredWindows } from "./FixRequiredWindows";
import { PlanRevisions } from "./planRevisions";
import { isEditableStatus, runControls } from "./runControls";
import { EMPTY_SELECTION, type SelectionState, dragOver, orderedSelection, pressItem, release } from "./selection";
import { RunWaitBar } from "./RunWaitBar";
import { useElementHeight } from "./useElementHeight";
import { SelectionBar } from "./SelectionBar";
import { selfRepairedCount, selfRepairedNotice } from "./selfRepair";

const NO_TRACE: WorkflowEngineState["trace"] = [];

export const UNDO_WHILE_RUNNING = "Undo / redo is available only while the mission is not running.";
export const REVISION_REFUSED = "The plan cannot change while the mission runs.";

export interface PlanDockProps {
  engine?: WorkflowEngineApi;
  engineState: WorkflowEngineState | null;
  dockRight: boolean;
  autoApprove: boolean;
  onAutoApprove: (on: boolean) => void;
  onToggleDock: () => void;
  /** After the plan was revised: the history list reloads. */
  onPlanRevised?: () => void;
  missions?: MissionViewServices;
  desktop?: DesktopWindowSource;
  storage: () => Storage | undefined;
  timers: TimerApi;
  now: () => number;
}

const isTextField = (target: EventTarget | null) =>
  target instanceof HTMLElement &&
  (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));

function useWindowChoices(desktop: DesktopWindowSource | undefined): WindowChoice[] {
  const [tracked, setTracked] = useState<WindowChoice[]>([]);
  useEffect(
    () =>
      desktop?.subscribe((sessions) =>
        setTracked(
          sessions.map((s) => ({ id: s.target_window_id, label: `★ ${s.target_title} (${s.target_process})` })),
        ),
      ),
    [desktop],
  );
  const visible = (desktop?.getNativeWindowsSnapshot() ?? [])
    .filter((window) => !tracked.some((choice) => choice.id === window.id))
    .map((window) => ({ id: window.id, label: `${window.title} (${window.process_name})` }));
  return [...tracked, ...visible];
}

const NO_SUBSCRIPTION = () => () => undefined;
const NOT_COMPILING = () => false;

/** The compiled plan under the centre view (or at its right): editor, run controls, approvals, results. */
/** The dock's own padding (p-3), which sticky rows rise over to meet its top edge. */
const STICKY_PADDING_PX = 12;

export function PlanDock(props: PlanDockProps) {
  const { engine, engineState, dockRight, missions = {}, timers } = props;
  const plan = engineState?.plan ?? null;
  const status = engineState?.status ?? "idle";
  const [revisions] = useState(() => new PlanRevisions(props.now));
  const [, setRevisionTick] = useState(0);
  const [notice, setNotice] = useState<DockNoticeState | null>(null);
  const notices = useMemo(() => new DockNotice(timers, setNotice), [timers]);
  const [pinned, setPinned] = useState(() => readDockPinned(props.storage));
  const [hoverTall, setHoverTall] = useState(false);
  const hover = useMemo(() => new DockHover(timers, setHoverTall), [timers]);
  const [selecting, setSelecting] = useState(false);
  const [selection, setSelection] = useState<SelectionState>(EMPTY_SELECTION);
  const [clearedRunId, setClearedRunId] = useState<string | null>(null);
  const [dialog, setDialog] = useState<{ kind: "enhance" } | { kind: "refine"; keys: string[] } | null>(null);
  const adoptedId = useRef<string | null>(plan?.id ?? null);
  const windows = useWindowChoices(props.desktop);
  const compiling = useService(
    missions.compileActivity?.subscribe ?? NO_SUBSCRIPTION,
    missions.compileActivity?.getSnapshot ?? NOT_COMPILING,
  );

  useEffect(() => () => notices.dispose(), [notices]);
  useEffect(() => () => hover.dispose(), [hover]);

  // A different plan loaded from outside the dock starts a fresh history.
  useEffect(() => {
    const id = plan?.id ?? null;
    if (id !== adoptedId.current) {
      adoptedId.current = id;
      revisions.clear();
      setSelection(EMPTY_SELECTION);
      setRevisionTick((n) => n + 1);
    }
  }, [plan?.id, revisions]);

  const missionHistory = missions.missionHistory;
  const onPlanRevised = props.onPlanRevised;

  // Repairs that worked are kept: the engine's plan holds the template with the repair deltas.
  useEffect(
    () =>
      engine?.subscribeRunComplete((trace) => {
        const count = selfRepairedCount(trace);
        const current = engine.getState().plan;
        if (count === 0 || !current || current.id !== trace.planId) return;
        void missionHistory?.replacePlan(current);
        onPlanRevised?.();
        notices.show(selfRepairedNotice(count), "note");
      }),
    [engine, missionHistory, onPlanRevised, notices],
  );

  const editable = isEditableStatus(status) && dialog === null;

  const adopt = useCallback(
    (next: MultiWindowMissionPlan): boolean => {
      if (!engine) return false;
      void missionHistory?.replacePlan(next);
      if (!engine.adoptPlanRevision(next)) {
        notices.show(REVISION_REFUSED, "error");
        return false;
      }
      adoptedId.current = next.id;
      onPlanRevised?.();
      return true;
    },
    [engine, missionHistory, onPlanRevised, notices],
  );

  const accept = (next: MultiWindowMissionPlan, label: string, editNotice?: string) => {
    if (!plan) return;
    const previous = structuredClone(plan);
    if (!isEditableStatus(engine?.getState().status ?? status)) {
      notices.show(REVISION_REFUSED, "error");
      return;
    }
    if (!adopt(next)) return;
    const step = revisions.commit(previous, next, label);
    setRevisionTick((n) => n + 1);
    notices.show(editNotice ?? step.notice, editNotice ? "note" : "info");
  };

  const travel = (direction: "undo" | "redo") => {
    if (!plan) return;
    if (!isEditableStatus(status)) {
      notices.show(UNDO_WHILE_RUNNING, "error");
      return;
    }
    const current = structuredClone(plan);
    const step = direction === "undo" ? revisions.undo(current) : revisions.redo(current);
    if (!step) return;
    adopt(step.plan);
    setRevisionTick((n) => n + 1);
    notices.show(step.notice);
  };

  const order = useMemo(() => (plan ? allSelectionKeys(plan) : []), [plan]);
  const selectedKeys = orderedSelection(selection.selected, order);
  const refine = missions.refine;

  const openRefine = useCallback(
    (keys: string[]) => {
      if (refine && keys.length) setDialog({ kind: "refine", keys });
    },
    [refine],
  );

  useEffect(() => {
    if (!selecting) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        if (selection.selected.size > 0) setSelection(EMPTY_SELECTION);
        else setSelecting(false);
      } else if (event.key === "Enter" && !isTextField(event.target)) {
        event.preventDefault();
        openRefine(orderedSelection(selection.selected, order));
      }
    };
    const onUp = () => setSelection(release);
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerup", onUp);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerup", onUp);
    };
  }, [selecting, selection, order, openRefine]);

  const selectionHandlers: SelectionHandlers = {
    active: selecting,
    isSelected: (key) => selecting && selection.selected.has(key),
    itemProps: (key) =>
      selecting
        ? {
            "data-select-key": key,
            onPointerDown: (event) => {
              event.preventDefault();
              setSelection((state) => pressItem(state, key, event.ctrlKey || event.metaKey));
            },
            onPointerOver: () => setSelection((state) => dragOver(state, key, order)),
          }
        : {},
  };

  const continueWait = () => void engine?.continueWait();
  // Reset clears the run from view: its results and the steps' badges, until the next run.
  const cleared = clearedRunId !== null && clearedRunId === engineState?.runId;
  const tall = dockRight || pinned || hoverTall;
  // A tip beside the run controls or the approval card keeps the header's controls, and the run
  // controls themselves, clear: the card would hide the very buttons it asks the user to press.
  const headerId = useId();
  const runControlsId = useId();
  // The header stays at the top while the plan scrolls, and the run controls stay just under it.
  const [headerRef, headerHeight] = useElementHeight<HTMLElement>();
  const [fixDialogSlot, setFixDialogSlot] = useState<HTMLDivElement | null>(null);
  const card = engineState ? approvalCard(engineState) : null;
  const RunResults = missions.runResults;
  const Enhance = refine?.EnhanceDialog;
  const Refine = refine?.RefineDialog;

  return (
    <div
      aria-label="Compiled Mission Plan"
      data-onboarding={plan ? "mission-plan" : undefined}
      className={`m-2 flex min-w-0 flex-col gap-2 overflow-y-auto overflow-x-hidden rounded border border-zinc-800 p-3 text-xs ${dockRight ? "w-96 shrink-0" : tall ? "h-[60vh]" : "h-56"}`}
      onMouseEnter={() => !dockRight && hover.enter()}
      onMouseLeave={() => !dockRight && hover.leave()}
      onPointerDownCapture={() => !dockRight && hover.press()}
    >
      <header
        id={headerId}
        ref={headerRef}
        className="sticky -top-3 z-20 -my-1 flex flex-wrap items-center gap-2 bg-zinc-950 py-1"
      >
        <span className="font-semibold text-zinc-300">Compiled Mission Plan</span>
        {plan && Enhance && (
          <button
            type="button"
            disabled={status === "running" || dialog !== null}
            className="rounded border border-zinc-700 px-1.5 disabled:opacity-50"
            onClick={() => setDialog({ kind: "enhance" })}
          >
            Enhance
          </button>
        )}
        {plan && (
          <button
            type="button"
            aria-pressed={selecting}
            className={`rounded border px-1.5 ${selecting ? "border-teal-500 text-teal-300" : "border-zinc-700"}`}
            onClick={() => {
              setSelecting((on) => !on);
              setSelection(EMPTY_SELECTION);
            }}
          >
            {selecting ? "Refining…" : "Refine"}
          </button>
        )}
        {plan && (
          <>
            <button
              type="button"
              aria-label="Undo"
              disabled={!isEditableStatus(status) || !revisions.canUndo()}
              title={isEditableStatus(status) ? "Undo" : UNDO_WHILE_RUNNING}
              onClick={() => travel("undo")}
            >
              <Undo2 size={12} />
            </button>
            <button
              type="button"
              aria-label="Redo"
              disabled={!isEditableStatus(status) || !revisions.canRedo()}
              title={isEditableStatus(status) ? "Redo" : UNDO_WHILE_RUNNING}
              onClick={() => travel("redo")}
            >
              <Redo2 size={12} />
            </button>
          </>
        )}
        {plan && engine && missions.windowReadiness && (
          <FixRequiredWindows
            plan={plan}
            engine={engine}
            editable={isEditableStatus(status)}
            source={missions.windowReadiness}
            replacePlan={missionHistory ? (next) => missionHistory.replacePlan(next) : undefined}
            notify={(text, kind) => notices.show(text, kind)}
            onPlanRevised={onPlanRevised}
            dialogSlot={fixDialogSlot}
          />
        )}
        <span className="ml-auto flex items-center gap-2">
          <label className="flex items-center gap-1" title={AUTO_APPROVE_DESCRIPTION}>
            <input
              id="auto-approve"
              type="checkbox"
              checked={props.autoApprove}
              onChange={(event) => props.onAutoApprove(event.target.checked)}
            />
            Auto approve
          </label>
          {!dockRight && (
            <button
              type="button"
              className="flex items-center gap-1 rounded border border-zinc-700 px-1.5"
              onClick={() => {
                setPinned(!pinned);
                writeDockPinned(props.storage, !pinned);
              }}
            >
              {pinned ? <Pin size={10} /> : <PinOff size={10} />} {pinned ? "Pinned tall" : "Grows on hover"}
            </button>
          )}
          <button type="button" className="rounded border border-zinc-700 px-1.5" onClick={props.onToggleDock}>
            {dockRight ? "Dock below" : "Plan sidebar"}
          </button>
        </span>
      </header>
      {/* The window picker opens here, below the header, so the header that stays in view stays one row. */}
      <div ref={setFixDialogSlot} className="empty:hidden" />
      <p className="text-[10px] text-zinc-500">{AUTO_APPROVE_DESCRIPTION}</p>
      <p className="text-[10px] text-zinc-500">{AUTO_APPROVE_PERSONAL_NOTE}</p>
      {notice && (
        <p
          role="status"
          data-notice-kind={notice.kind}
          className={notice.kind === "error" ? "text-red-400" : "text-teal-300"}
        >
          {notice.text}
        </p>
      )}
      {plan && !isEditableStatus(status) && <p className="text-[10px] text-zinc-500">{UNDO_WHILE_RUNNING}</p>}
      {!plan || !engine || !engineState ? (
        <EmptyState text="No plan loaded" className="flex-1" />
      ) : (
        <>
          {/* The controls stay in view while the plan below scrolls to follow the run. */}
          <div
            role="group"
            aria-label="Run controls"
            id={runControlsId}
            data-onboarding="run-mission"
            data-onboarding-clear={headerId}
            className="sticky z-10 flex flex-wrap gap-2 bg-zinc-950 py-1"
            style={{ top: headerHeight - STICKY_PADDING_PX }}
          >
            {runControls(engineState, { compiling }).map((control) => (
              <button
                key={control.id}
                type="button"
                title={control.title}
                disabled={control.disabled}
                className="rounded border border-zinc-700 px-2 py-0.5 hover:bg-zinc-800 disabled:opacity-50"
                onClick={() => {
                  if (control.id === "reset") setClearedRunId(engineState.runId);
                  control.run(engine);
                }}
              >
                {control.label}
              </button>
            ))}
            <span className="self-center text-zinc-500" data-testid="run-status">
              {status}
            </span>
          </div>
          {missions.runWaits && (status === "running" || status === "paused") && (
            <RunWaitBar waits={missions.runWaits} onContinue={continueWait} timers={timers} now={props.now} />
          )}
          {card && <ApprovalCardView card={card} engine={engine} keepClear={`${headerId} ${runControlsId}`} />}
          {selecting && (
            <SelectionBar
              keys={selectedKeys}
              canRefine={!!Refine}
              onClear={() => setSelection(EMPTY_SELECTION)}
              onRefine={() => openRefine(selectedKeys)}
              onDone={() => {
                setSelecting(false);
                setSelection(EMPTY_SELECTION);
              }}
            />
          )}
          <PlanEditor
            plan={plan}
            editable={editable}
            onCommit={accept}
            onNotice={(text) => notices.show(text, "error")}
            status={status}
            position={{ phase: engineState.currentPhaseIndex, step: engineState.currentStepIndex }}
            followRun={!card}
            trace={cleared ? NO_TRACE : engineState.trace}
            outputs={engineState.phaseOutputs}
            selection={selectionHandlers}
            windows={windows}
            vault={missions.vaultKeys?.() ?? []}
            refineItem={Refine ? (key) => openRefine([key]) : undefined}
            workspaceName={missions.workspaceName}
            recording={missions.recording}
            underCurrentStep={
              missions.runWaits && (
                <RunWaitBar waits={missions.runWaits} onContinue={continueWait} timers={timers} now={props.now} />
              )
            }
          />
          {RunResults && engineState.runId && !cleared && <RunResults runId={engineState.runId} />}
        </>
      )}
      {plan && dialog?.kind === "enhance" && Enhance && (
        <Enhance
          plan={plan}
          onClose={() => setDialog(null)}
          onSave={(next) => (setDialog(null), accept(next, "Enhancement"))}
        />
      )}
      {plan && dialog?.kind === "refine" && Refine && (
        <Refine
          plan={plan}
          selection={dialog.keys}
          onClose={() => setDialog(null)}
          onSave={(next, label) => (setDialog(null), accept(next, label))}
        />
      )}
    </div>
  );
}
