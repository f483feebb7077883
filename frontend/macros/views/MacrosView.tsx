import { useCallback, useEffect, useMemo, useState } from "react";
import type { TimerApi } from "../../common/clock";
import { errorText } from "../../common/errorText";
import { useService } from "../../ui/useService";
import type { MacroRecording } from "../macroRecording";
import { ChainBar } from "./ChainBar";
import type { CardAction } from "./MacroCard";
import {
  ENGINE_BUSY_TITLE,
  REPLAY_STARTED,
  deleteMacro,
  engineBusy,
  loadAsPlan,
  queueChain,
  queueMacro,
  scheduleMacro,
  startChain,
} from "./macroActions";
import { MacroLibrary } from "./MacroLibrary";
import { MacrosHeader } from "./MacrosHeader";
import type { MacroReplayOptions, MacroReplayResult, MacrosViewServices } from "./macrosViewServices";
import { RecordingControls } from "./RecordingControls";
import { ReplayPanel } from "./ReplayPanel";
import { ReplayReport } from "./ReplayReport";
import { ScopedAnchors } from "./ScopedAnchors";
import { TimelineEditor } from "./TimelineEditor";
import { useToast } from "./useToast";

export interface MacrosViewProps {
  services: MacrosViewServices;
  timers: TimerApi;
  /** Opens the view as the larger modal; absent inside that modal. */
  onOpenModal?: () => void;
}

interface Report {
  recordingId: string;
  result: MacroReplayResult;
}

const BASE_ACTIONS: CardAction[] = ["replay", "timeline", "plan", "notes", "delete"];

function offeredActions(services: MacrosViewServices): ReadonlySet<CardAction> {
  const offered = new Set(BASE_ACTIONS);
  if (services.queue) offered.add("queue");
  if (services.scheduleMacro) offered.add("schedule");
  return offered;
}

/** The macro library: recording, browsing, editing, replaying, chaining, queueing and exchange. */
export function MacrosView({ services, timers, onOpenModal }: MacrosViewProps) {
  const { storage, recorder, desktop, engine } = services;
  const recordings = useService(storage.subscribe, storage.getSnapshot);
  const sessions = useService(desktop.subscribe, () => desktop.getAllSessionsSync());
  const status = useService(engine.subscribe, () => engine.getState().status);
  const recording = useService(recorder.subscribe, () => recorder.state === "recording");
  const { toast, show } = useToast(timers);
  const [chain, setChain] = useState<string[]>([]);
  const [notesOf, setNotesOf] = useState<string | null>(null);
  const [replayOf, setReplayOf] = useState<string | null>(null);
  const [timelineOf, setTimelineOf] = useState<string | null>(null);
  const [report, setReport] = useState<Report | null>(null);
  const busyTitle = engineBusy(status) ? ENGINE_BUSY_TITLE : null;
  const offered = useMemo(() => offeredActions(services), [services]);
  const byId = useMemo(() => new Map(recordings.map((entry) => [entry.recordingId, entry])), [recordings]);

  useEffect(() => {
    void storage.hydrateFromStoreFile().catch(() => undefined);
  }, [storage]);

  // Leaving the view stops the capture unless a recording of any owner still needs it.
  useEffect(
    () => () => {
      if (recorder.state !== "recording") void services.osCapture.stopMacroOsCapture().catch(() => undefined);
    },
    [services, recorder],
  );

  const onAction = useCallback(
    (action: CardAction, target: MacroRecording) => {
      const id = target.recordingId;
      switch (action) {
        case "chain":
          return setChain((current) =>
            current.includes(id) ? current.filter((entry) => entry !== id) : [...current, id],
          );
        case "replay":
          return setReplayOf(id);
        case "timeline":
          return setTimelineOf(id);
        case "notes":
          return setNotesOf((current) => (current === id ? null : id));
        case "queue":
          return show(queueMacro(services, target));
        case "schedule":
          return void scheduleMacro(services, target).then(show);
        case "plan":
          return show(loadAsPlan(services, target));
        case "delete":
          setChain((current) => current.filter((entry) => entry !== id));
          return show(deleteMacro(services, target));
      }
    },
    [services, show],
  );

  const confirmReplay = (target: MacroRecording, options: MacroReplayOptions) => {
    const replay = services.replay;
    if (!replay) return;
    setReplayOf(null);
    show(REPLAY_STARTED);
    replay.startReplay(target, options).then(
      (result) => {
        setReport({ recordingId: target.recordingId, result });
        if (result.message) show(result.message);
      },
      (error: unknown) => show(errorText(error)),
    );
  };

  const chained = chain.map((id) => byId.get(id)).filter((entry): entry is MacroRecording => entry !== undefined);
  const replayTarget = replayOf ? byId.get(replayOf) : undefined;
  const timelineTarget = timelineOf ? byId.get(timelineOf) : undefined;
  const reportTarget = report ? byId.get(report.recordingId) : undefined;

  return (
    <div className="space-y-3 p-2">
      <MacrosHeader
        services={services}
        recordings={recordings}
        onMessage={show}
        onOpenTimeline={setTimelineOf}
        onOpenModal={onOpenModal}
      />
      {toast && (
        <div role="status" className="rounded bg-zinc-800 px-2 py-1 text-xs text-zinc-100">
          {toast}
        </div>
      )}
      {!recording && <ScopedAnchors services={services} sessions={sessions} />}
      <RecordingControls services={services} sessions={sessions} timers={timers} onMessage={show} />
      <ChainBar
        recordings={chained}
        busyTitle={busyTitle}
        canQueue={services.queue !== undefined}
        onStart={() => show(startChain(services, chained, show))}
        onQueue={() => show(queueChain(services, chained))}
        onClear={() => setChain([])}
      />
      {replayTarget && (
        <ReplayPanel
          key={replayTarget.recordingId}
          services={services}
          recording={replayTarget}
          sessions={sessions}
          busyTitle={busyTitle}
          onMessage={show}
          onConfirm={(options) => confirmReplay(replayTarget, options)}
          onCancel={() => setReplayOf(null)}
        />
      )}
      {report && reportTarget && (
        <ReplayReport
          services={services}
          recording={reportTarget}
          result={report.result}
          onMessage={show}
          onClose={() => setReport(null)}
        />
      )}
      <MacroLibrary
        recordings={recordings}
        timers={timers}
        now={services.now()}
        chain={chain}
        editingNotes={notesOf}
        offered={offered}
        busyTitle={busyTitle}
        onAction={onAction}
        onSaveNotes={(next) => {
          storage.upsertRecording(next);
          setNotesOf(null);
        }}
      />
      {timelineTarget && (
        <TimelineEditor
          recording={timelineTarget}
          now={services.now}
          onStore={(next) => storage.upsertRecording(next)}
          onMessage={show}
          onClose={() => setTimelineOf(null)}
        />
      )}
    </div>
  );
}
