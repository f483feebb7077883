import { type KeyboardEvent, useCallback, useEffect, useMemo, useState } from "react";
import { Mic, Monitor, Rocket, Sparkles, Undo2 } from "lucide-react";
import type { TimerApi } from "../../../common/clock";
import type { WorkflowEngineApi } from "../../engine/engineApi";
import type { WorkflowEngineState } from "../../../plan/run";
import { detectScoutIntents, scoutIntentTheme } from "../../../plan/scoutIntents";
import { errorText } from "../../../common/errorText";
import { CompileProgressPanel } from "./CompileProgressPanel";
import type { DefineGoalSeam } from "./defineGoalSeam";
import { type CompileFeedback, canCompile, runCompileRoad } from "./compileRoad";
import { FlashLine, type FlashTone } from "../../../ui/flashMessage";
import {
  type RecognitionFactory,
  SPEECH_UNAVAILABLE,
  appendTranscript,
  recognitionFactory,
} from "../../../ui/dictation";
import { useDictation } from "../../../ui/useDictation";
import { goalKeyAction } from "./goalKeys";
import { GoalIntentChips } from "./GoalIntentChips";
import { type GoalWalkState, typeGoal, walkNewer, walkOlder } from "./goalHistoryWalk";
import type { ActiveRunTarget, MissionViewServices } from "./missionViewServices";
import { SkillSuggestionBanner } from "./SkillSuggestionBanner";
import type { DefineLayout, DefineMode } from "./defineLayout";
import { LazyLiveDefineView } from "../live/LazyLiveDefineView";
import type { LazyArea } from "../../../common/lazyArea";
import type { LivePanelServices } from "../live/livePanelServices";
import { TailorCandidatesBanner } from "./TailorCandidatesBanner";

export const GOAL_SOFT_LIMIT = 600;
export const GOAL_PLACEHOLDER =
  "e.g., Read the job posting from the ATS window and draft an email in the Gmail window...";

export const ENHANCE_TEXTS = {
  empty: "Add a draft goal first, then click Enhance.",
  changed: "Goal enhanced — click Undo to revert.",
  unchanged: "Goal already looks specific — no changes applied.",
  reverted: "Reverted to your draft.",
} as const;

export function runsInText(target: ActiveRunTarget): string {
  return target.kind === "environment"
    ? `Private Workspace · ${target.name}`
    : "My Desktop — uses your screen and mouse while working";
}

export interface DefineTabProps {
  timers: TimerApi;
  now: () => number;
  engine?: WorkflowEngineApi;
  engineState?: WorkflowEngineState | null;
  missions?: MissionViewServices;
  /** Expands the right sidebar on the Skills tab (a suggested skill that needs parameters). */
  onOpenSkills?: () => void;
  /** Sets the goal and flashes from outside the view (a loaded history entry, the palette). */
  goalSeam?: DefineGoalSeam;
  /** Where the Prompt/Live switch is kept; without it the tab stays in prompt mode. */
  layout?: DefineLayout;
  defineMode?: DefineMode;
  /** The Live Mode panel's services, built on their first use; without them the Live switch is off. */
  live?: LazyArea<LivePanelServices>;
  recognition?: RecognitionFactory;
}

const NO_GOALS: readonly string[] = [];
const IDLE_FEEDBACK: CompileFeedback = { headline: "", event: null, failed: false };

/** The Define tab: the goal box, or the Live Mode panel when switched to Live. */
export function DefineTab(props: DefineTabProps) {
  const { layout, live, defineMode = "prompt" } = props;
  const liveShown = defineMode === "live" && !!live && !!layout;
  return (
    <div className="flex flex-col">
      <div className="flex items-center justify-between px-3 pt-3">
        <h2 className="text-sm font-semibold text-zinc-100">Define Mission Goal</h2>
        <DefineModeSwitch live={liveShown} onMode={live && layout ? (mode) => layout.setDefineMode(mode) : undefined} />
      </div>
      {liveShown ? (
        <LazyLiveDefineView layout={layout} services={live} timers={props.timers} now={props.now} />
      ) : (
        <PromptDefine {...props} />
      )}
    </div>
  );
}

function DefineModeSwitch({ live, onMode }: { live: boolean; onMode?: (mode: DefineMode) => void }) {
  const button = (mode: DefineMode, label: string) => {
    const pressed = live === (mode === "live");
    return (
      <button
        type="button"
        aria-pressed={pressed}
        disabled={!onMode && mode === "live"}
        className={
          pressed ? "bg-zinc-800 px-2 py-0.5 text-zinc-100" : "px-2 py-0.5 text-zinc-500 disabled:text-zinc-700"
        }
        onClick={() => onMode?.(mode)}
      >
        {label}
      </button>
    );
  };
  return (
    <div className="flex rounded border border-zinc-800 text-xs" role="group" aria-label="Define mode">
      {button("prompt", "Prompt")}
      {button("live", "Live")}
    </div>
  );
}

/** The Define tab in prompt mode: the goal box, its helpers and the compile road. */
function PromptDefine({
  timers,
  now,
  engine,
  engineState,
  missions = {},
  onOpenSkills,
  goalSeam,
  recognition,
}: DefineTabProps) {
  const goals = missions.goalHistory;
  const listGoals = useCallback(() => goals?.listGoals() ?? NO_GOALS, [goals]);
  const [walk, setWalk] = useState<GoalWalkState>(() => ({ history: listGoals(), index: -1, kept: "", goal: "" }));
  const [flashText, setFlashText] = useState<string | null>(null);
  const [flashTone, setFlashTone] = useState<FlashTone>("note");
  const [compiling, setCompiling] = useState(false);
  const [feedback, setFeedback] = useState<CompileFeedback>(IDLE_FEEDBACK);
  const [enhancing, setEnhancing] = useState(false);
  const [draftBeforeEnhance, setDraftBeforeEnhance] = useState<string | null>(null);
  const [pulse, setPulse] = useState(0);
  const factory = useMemo(() => recognition ?? recognitionFactory(window), [recognition]);
  const dictation = useDictation(factory);
  const { dictating } = dictation;
  const flash = useMemo(
    () =>
      new FlashLine(timers, (text, tone) => {
        setFlashText(text);
        setFlashTone(tone);
      }),
    [timers],
  );

  useEffect(() => () => flash.dispose(), [flash]);
  useEffect(() => setWalk((state) => ({ ...state, history: listGoals() })), [listGoals]);
  useEffect(
    () =>
      goalSeam?.attach({
        setGoal: (goal) => setWalk((state) => typeGoal(state, goal)),
        flash: (text, tone) => flash.flash(text, tone),
      }),
    [goalSeam, flash],
  );

  const intents = useMemo(() => detectScoutIntents(walk.goal), [walk.goal]);
  const theme = scoutIntentTheme(intents);
  const running = engineState?.status === "running";
  const compiler = missions.compiler;
  const compileEnabled = !!compiler && !!engine && canCompile(walk.goal, compiling, engineState?.status);

  const compile = async () => {
    if (!compiler || !engine || !canCompile(walk.goal, compiling, engine.getState().status)) return;
    setCompiling(true);
    try {
      await runCompileRoad(walk.goal, { engine, services: { ...missions, compiler }, now, onProgress: setFeedback });
    } finally {
      setCompiling(false);
      setWalk((state) => ({ ...state, history: listGoals(), index: -1 }));
    }
  };

  const enhance = async () => {
    const refine = missions.refineGoal;
    if (!refine || enhancing) return;
    const draft = walk.goal;
    if (!draft.trim()) {
      flash.flash(ENHANCE_TEXTS.empty);
      return;
    }
    setEnhancing(true);
    try {
      const result = await refine(draft);
      if (result.trim() !== "" && result !== draft) {
        setDraftBeforeEnhance(draft);
        setWalk((state) => typeGoal(state, result));
        flash.flash(ENHANCE_TEXTS.changed);
      } else flash.flash(ENHANCE_TEXTS.unchanged);
    } catch (error) {
      flash.flash(errorText(error), "error");
    } finally {
      setEnhancing(false);
    }
  };

  const undoEnhance = () => {
    if (draftBeforeEnhance === null) return;
    setWalk((state) => typeGoal(state, draftBeforeEnhance));
    setDraftBeforeEnhance(null);
    flash.flash(ENHANCE_TEXTS.reverted);
  };

  const startDictation = () => {
    const base = walk.goal;
    const started = dictation.start({
      onTranscript: (transcript) => setWalk((state) => typeGoal(state, appendTranscript(base, transcript))),
      onError: (text) => flash.flash(text, "error"),
    });
    if (!started) flash.flash(SPEECH_UNAVAILABLE);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const action = goalKeyAction(event, dictating);
    if (action === "older") setWalk(walkOlder);
    else if (action === "newer") setWalk(walkNewer);
    else if (action === "stopDictation") dictation.stop();
    else if (action === "compile") void compile();
    else return;
    event.preventDefault();
  };

  const saved = walk.history.length;
  const target = missions.activeTarget?.() ?? { kind: "host" };

  return (
    <div className="flex flex-col gap-3 p-3">
      <p className="text-[11px] text-zinc-500">
        History: Ctrl+↑ older · Ctrl+↓ newer{saved > 0 ? ` · ${saved} saved` : ""}
      </p>
      {missions.tailorCandidates && <TailorCandidatesBanner link={missions.tailorCandidates} />}
      <div
        data-pulse={pulse % 2}
        data-intent-color={theme.color}
        data-compiling={compiling ? "true" : "false"}
        className={`goal-backdrop flex flex-col gap-2 rounded border p-2 transition-shadow ${compiling ? "animate-pulse" : ""}`}
        // Each keystroke flips the glow, so the backdrop pulses while the goal is typed.
        style={{ borderColor: theme.color, boxShadow: `0 0 ${pulse % 2 ? 22 : 14}px -8px ${theme.color}` }}
      >
        <GoalIntentChips matches={intents} />
        <textarea
          id="goal-input"
          data-onboarding="goal-input"
          aria-label="Mission goal"
          className="min-h-28 resize-y rounded border border-zinc-800 bg-zinc-950 p-2 text-sm text-zinc-100 outline-none focus:border-teal-600"
          placeholder={GOAL_PLACEHOLDER}
          value={walk.goal}
          disabled={compiling || running}
          onChange={(event) => {
            setPulse((n) => n + 1);
            setWalk((state) => typeGoal(state, event.target.value));
          }}
          onKeyDown={onKeyDown}
        />
        <div className="flex items-center gap-2 text-xs">
          {missions.refineGoal && (
            <button
              type="button"
              disabled={enhancing}
              className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-1 hover:bg-zinc-800 disabled:opacity-50"
              onClick={() => void enhance()}
            >
              <Sparkles size={14} /> Enhance
            </button>
          )}
          {missions.refineGoal && (
            <button
              type="button"
              disabled={draftBeforeEnhance === null}
              className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-1 hover:bg-zinc-800 disabled:opacity-50"
              onClick={undoEnhance}
            >
              <Undo2 size={14} /> Undo
            </button>
          )}
          <button
            type="button"
            className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-1 hover:bg-zinc-800"
            onClick={dictating ? dictation.stop : startDictation}
          >
            <Mic size={14} /> {dictating ? "Stop" : "Speak"}
          </button>
          {dictating && <span className="text-teal-300">Listening…</span>}
          <span className="ml-auto text-zinc-500" aria-label="Goal length">
            {walk.goal.length}/{GOAL_SOFT_LIMIT}
          </span>
        </div>
      </div>
      {missions.skillSuggestions && (
        <SkillSuggestionBanner
          goal={walk.goal}
          source={missions.skillSuggestions}
          timers={timers}
          flash={(text, tone) => flash.flash(text, tone)}
          onOpenSkills={onOpenSkills}
        />
      )}
      <p
        id="define-flash"
        data-tone={flashTone}
        className={`min-h-5 text-xs ${flashTone === "error" ? "text-red-400" : "text-teal-300"}`}
      >
        {flashText ?? ""}
      </p>
      <div className="flex items-center gap-1 text-[11px] text-zinc-400" aria-label="Runs in">
        <Monitor size={12} /> Runs in: {runsInText(target)}
      </div>
      {compiler && engine && (
        <button
          type="button"
          disabled={!compileEnabled}
          className="flex items-center justify-center gap-2 rounded bg-teal-700 px-3 py-2 text-sm text-white hover:bg-teal-600 disabled:opacity-50"
          onClick={() => void compile()}
        >
          <Rocket size={14} /> Compile Mission
        </button>
      )}
      <CompileProgressPanel
        active={compiling}
        event={feedback.event}
        headline={feedback.headline}
        failed={feedback.failed}
      />
    </div>
  );
}
