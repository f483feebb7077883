import { useCallback, useEffect, useMemo, useState } from "react";
import type { TimerApi } from "../../../common/clock";
import { errorText } from "../../../common/errorText";
import { useService } from "../../../ui/useService";
import { recognitionFactory } from "../../../ui/dictation";
import { FlashLine, type FlashTone } from "../../../ui/flashMessage";
import { FinalizeReviewDialog } from "./FinalizeReviewDialog";
import { LiveCommandBox } from "./LiveCommandBox";
import { LiveObservationPicker } from "./LiveObservationPicker";
import { LiveConfirmation, LiveSessionHeader } from "./LiveSessionHeader";
import { LivePolished } from "./LivePolished";
import { LiveTranscript } from "./LiveTranscript";
import { LiveResumeOffer } from "./LiveResumeOffer";
import { LiveTargetPicker } from "./LiveTargetPicker";
import { LIVE_TEXTS } from "./livePanelTexts";
import type { LivePanelServices } from "./livePanelServices";
import { BUSY_STATUSES, type GuidedAnswer, type LiveStatus } from "../../live/liveTypes";
import { liveTargets, startTarget } from "./liveTargets";
import { pickedTargetLabel } from "./pickTarget";
import { useLiveFinalize } from "./useLiveFinalize";

const BUSY = BUSY_STATUSES;
const TYPING: ReadonlySet<LiveStatus> = new Set(["idle", "needs_user"]);

export interface LiveModePanelProps {
  services: LivePanelServices;
  timers: TimerApi;
  now: () => number;
  /** A window a parent view asks for: the running session's primary, else a new session's. */
  startRequest?: LiveStartRequest | null;
}

/** Each request acts once, also when it names the window of the one before. */
export interface LiveStartRequest {
  windowId: string;
  serial: number;
}

export function LiveModePanel({ services, timers, now, startRequest = null }: LiveModePanelProps) {
  const { live, desktop } = services;
  const state = useService(
    live.subscribe,
    useCallback(() => live.getState(), [live]),
  );
  const sessions = useService(
    desktop.subscribe,
    useCallback(() => desktop.getAllSessionsSync(), [desktop]),
  );
  const windows = useService(
    desktop.subscribeToWindows,
    useCallback(() => desktop.getNativeWindowsSnapshot(), [desktop]),
  );
  const targets = useMemo(() => liveTargets(sessions, windows), [sessions, windows]);
  const session = state.session && state.session.status !== "stopped" ? state.session : null;
  const [chosen, setChosen] = useState<string | null>(null);
  const [status, setStatus] = useState<{ text: string; tone: FlashTone } | null>(null);
  const [requesting, setRequesting] = useState(false);
  const line = useMemo(() => new FlashLine(timers, (text, tone) => setStatus(text ? { text, tone } : null)), [timers]);
  useEffect(() => () => line.dispose(), [line]);
  const flash = useCallback((text: string, tone?: FlashTone) => line.flash(text, tone), [line]);
  const finalize = useLiveFinalize(services, flash);
  const recognition = useMemo(() => services.recognition ?? recognitionFactory(window), [services.recognition]);

  const answer = useCallback((value: GuidedAnswer) => live.answerGuidedQuestion(value), [live]);

  const run = async (work: () => Promise<unknown> | unknown) => {
    setRequesting(true);
    try {
      await work();
    } catch (error) {
      flash(errorText(error), "error");
    } finally {
      setRequesting(false);
    }
  };

  const start = (windowId?: string) => {
    const target = startTarget(targets, windowId ?? chosen);
    if (!target) return flash(LIVE_TEXTS.trackFirst, "error");
    const ids = targets.map((t) => t.windowId);
    void run(() => live.start(ids.includes(target.windowId) ? ids : [...ids, target.windowId], target.windowId));
  };

  useEffect(() => {
    if (!startRequest) return;
    const { windowId } = startRequest;
    setChosen(windowId);
    const running = live.getState().session;
    if (running && running.status !== "stopped" && running.targetWindowIds.includes(windowId))
      live.setPrimaryWindow(windowId);
    else start(windowId);
    // Only a new window asked for acts; the targets change on their own.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [startRequest]);

  const choose = (windowId: string) => {
    setChosen(windowId);
    if (session) live.setPrimaryWindow(windowId);
  };

  const target = targets.find((t) => t.windowId === (session?.primaryWindowId ?? chosen)) ?? null;
  const busy = !!session && BUSY.has(session.status);
  const enabled = !requesting && (!session || TYPING.has(session.status));
  const held = !session || session.status === "paused" || busy || requesting;
  const observation = session?.observations[session.observations.length - 1] ?? null;
  const primary = session?.primaryWindowId ?? null;

  return (
    <div className="flex flex-col gap-3 p-3 text-sm" aria-label="Live Mode panel">
      <h2 className="text-sm font-semibold text-zinc-100">{LIVE_TEXTS.heading}</h2>
      <p className="text-xs text-zinc-400">{LIVE_TEXTS.lead}</p>
      <p className="text-[11px] text-zinc-500">{LIVE_TEXTS.note}</p>
      <LiveTargetPicker targets={targets} value={session?.primaryWindowId ?? chosen} onChange={choose} />
      {!session && <LiveResumeOffer services={services} now={now} flash={flash} />}
      {!session && (
        <button
          type="button"
          className="rounded bg-teal-700 px-3 py-1.5 text-white"
          disabled={requesting}
          onClick={() => start()}
        >
          {LIVE_TEXTS.start}
        </button>
      )}
      {session && (
        <LiveSessionHeader
          session={session}
          target={target}
          onPause={() => void run(() => live.pause())}
          onResume={() => void run(() => live.resume())}
          onStop={() => {
            live.stop();
            flash(LIVE_TEXTS.stopped);
          }}
        />
      )}
      {session && (
        <LiveTranscript
          messages={session.messages}
          pendingQuestionId={session.pendingGuidedQuestion?.messageId ?? null}
          onAnswer={answer}
        />
      )}
      {session?.pendingConfirmation && (
        <LiveConfirmation
          pending={session.pendingConfirmation}
          onConfirm={() => void run(() => live.confirmPendingAction())}
          onAlways={() => void run(() => live.confirmPendingActionAlways())}
          onCancel={() => live.cancelPendingAction()}
        />
      )}
      <LiveCommandBox
        enabled={enabled}
        held={held}
        working={busy}
        history={() => live.getCommandHistory()}
        targetLabel={target?.label}
        refine={services.refine}
        recognition={recognition}
        flash={flash}
        onSend={(text) => void run(() => live.sendCommand(text))}
        onObserve={() => void run(() => live.observe())}
      />
      {session && (
        <LiveObservationPicker
          observation={observation}
          guidedCapture={session.guidedCapture}
          onGuidedCapture={(on) => live.setGuidedCapture(on)}
          onAdd={(picked, label) => {
            if (!primary) return;
            live.addAnnotation({ windowId: primary, ...picked, comment: label || pickedTargetLabel(picked) });
            flash(LIVE_TEXTS.annotationAdded);
          }}
          onComment={(comment) =>
            primary && live.addAnnotation({ windowId: primary, kind: "point", relX: 0.5, relY: 0.5, comment })
          }
        />
      )}
      {session && !finalize.review && (
        <button type="button" className="rounded border border-zinc-700 px-3 py-1" onClick={finalize.prepare}>
          {LIVE_TEXTS.finalize}
        </button>
      )}
      {finalize.review && (
        <FinalizeReviewDialog
          review={finalize.review}
          onSave={finalize.save}
          onQuickSave={finalize.quickSave}
          onDiscard={finalize.discard}
        />
      )}
      <LivePolished finalize={finalize} />
      <p
        role="status"
        data-tone={status?.tone ?? "note"}
        className={`min-h-5 text-xs ${status?.tone === "error" ? "text-red-400" : "text-teal-300"}`}
      >
        {status?.text ?? ""}
      </p>
    </div>
  );
}
