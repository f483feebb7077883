// The Tailor panel: what Tailor knows, the ways to feed it, and the mission candidates it
// proposes. It takes native drops while it is mounted (drops kept while it was closed included).

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../common/errorText";
import type { AnalysisProgress } from "../analysis/analysisTypes";
import type { ImportOptions, ImportReceipt } from "../import/importTypes";
import { receiptToast } from "../import/receiptToast";
import { useGuidanceContext } from "../../onboarding/views/guidanceContext";
import { useService } from "../../ui/useService";
import type { TailorIntent } from "./tailorIntent";
import { CandidatesTab } from "./CandidatesTab";
import { CollectionsView, type CollectionActions } from "./CollectionsView";
import { EstimateDialog } from "./EstimateDialog";
import { EvidenceViewer } from "./EvidenceViewer";
import type { Evidence } from "../orgModel/orgModelTypes";
import { analysisEndNotice } from "./estimateTexts";
import { GettingStarted } from "./GettingStarted";
import { GraphTab } from "./graph/GraphTab";
import { sharedTurn } from "./coalescedSubscribe";
import { ImportStatus } from "./ImportStatus";
import { ContradictionsList, TimelineList } from "./KnowledgeLists";
import { PanelHeader } from "./PanelHeader";
import { type CandidateFilter, QUICKSTART_DISMISSED_KEY, headerFacts, showsQuickstart } from "./panelModel";
import type { TailorPanelCallbacks, TailorPanelServices } from "./tailorPanelServices";
import { useToast } from "../../macros/views/useToast";
import { TeachingDialog, type TeachingWay, teachingOf } from "./tour/TeachingDialog";
import { usePanelData } from "./usePanelData";
import { useWalkDialog } from "./walk/useWalkDialog";
import { useCardActions } from "./useCardActions";
import { useQuestion } from "./QuestionDialog";

export const NOTHING_TO_SYNTHESIZE = "Nothing to synthesize yet — drop a document in first.";

type PanelTab = "start" | "knowledge" | "graph" | "candidates" | "contradictions" | "timeline";
const TAB_LABELS: Record<PanelTab, string> = {
  start: "Start",
  knowledge: "Collections",
  graph: "Graph",
  candidates: "Candidates",
  contradictions: "Contradictions",
  timeline: "Timeline",
};

export interface TailorPanelProps extends TailorPanelCallbacks {
  services: TailorPanelServices;
  intent?: TailorIntent;
  candidateId?: string;
  onClose: () => void;
}

const readDismissed = (storage: Storage | undefined) => {
  try {
    return storage?.getItem(QUICKSTART_DISMISSED_KEY) === "1";
  } catch {
    return false;
  }
};

function firstTab(services: TailorPanelServices, intent: TailorIntent | undefined, candidateId?: string): PanelTab {
  if (intent === "candidates" || intent === "walk" || candidateId) return "candidates";
  const state = services.orgModel.getState();
  return showsQuickstart(state, intent, readDismissed(services.storage())) || intent ? "start" : "knowledge";
}

function useOpening(services: TailorPanelServices) {
  useGuidanceContext("tailor-open");
  const { orgModel, candidates, imports, desktop } = services;
  useEffect(() => {
    void orgModel.ensureLoaded().catch(() => undefined);
    void candidates.ensureLoaded().catch(() => undefined);
    void imports.syncUsageCollection({ silent: true }).catch(() => null);
    void desktop?.refresh().catch(() => undefined);
  }, [orgModel, candidates, imports, desktop]);
}

export function TailorPanelView({ services, intent, candidateId, onClose, ...callbacks }: TailorPanelProps) {
  useOpening(services);
  const { orgModel, candidates, imports } = services;
  const frame = useMemo(() => services.frame && sharedTurn(services.frame), [services.frame]);
  const { state, candidates: list } = usePanelData(orgModel, candidates, frame);
  const { toast: notice, show: notify } = useToast(services.timers);
  const [tab, setTab] = useState<PanelTab>(() => firstTab(services, intent, candidateId));
  const [filter, setFilter] = useState<CandidateFilter>(candidateId ? "all" : "active");
  const [analysing, setAnalysing] = useState(false);
  const [estimating, setEstimating] = useState(false);
  const [evidence, setEvidence] = useState<Evidence | null>(null);
  const [teaching, setTeaching] = useState<TeachingWay | null>(() => teachingOf(intent, services));
  const [localOnly, setLocalOnly] = useState(false);
  const localOnlyNow = useRef(localOnly);
  localOnlyNow.current = localOnly;
  const [usage] = useState(() => {
    try {
      return imports.usagePreview();
    } catch {
      return null;
    }
  });

  const run = useCallback(
    (start: (options: ImportOptions) => Promise<ImportReceipt | null>) => {
      start({ localOnly: localOnlyNow.current }).then(
        (receipt) => receipt && notify(receiptToast(receipt)),
        (error: unknown) => notify(errorText(error)),
      );
    },
    [notify],
  );
  useEffect(
    () => imports.onDropPaths((paths) => run((options) => imports.importPaths(paths, options))),
    [imports, run],
  );

  const importing = useService(imports.subscribe, () => imports.getProgress()?.running === true);
  const facts = headerFacts(state, list);
  const analysisFinished = useCallback(
    (progress: AnalysisProgress) => {
      setEstimating(false);
      notify(analysisEndNotice(progress));
      setTab("candidates");
    },
    [notify],
  );
  const resynthesize = async () => {
    if (facts.activeDocuments === 0) return notify(NOTHING_TO_SYNTHESIZE);
    setAnalysing(true);
    try {
      const analysis = await services.loadAnalysis();
      const result = await analysis.synthesizeNow();
      if (!result) notify(NOTHING_TO_SYNTHESIZE);
      else notify(`Re-synthesized: ${result.processes} process(es), ${result.candidates} candidate(s).`);
    } catch (error) {
      notify(errorText(error));
    } finally {
      setAnalysing(false);
    }
  };
  const refresh = () => {
    void orgModel.ensureLoaded().catch(() => undefined);
    void imports.syncUsageCollection({ silent: true }).catch(() => null);
    void services.desktop?.refresh().catch(() => undefined);
  };

  const collectionActions: CollectionActions = {
    resync: (id) =>
      void imports.resync(id).then(
        (receipt) => receipt && notify(receiptToast(receipt)),
        (error: unknown) => notify(errorText(error)),
      ),
    setWatch: (id, watch) => imports.updateCollection(id, { watch }),
    remove: (id) => void imports.deleteCollection(id).catch((error: unknown) => notify(errorText(error))),
    stopLearning: () => void imports.setLearnFromUse(false).catch((error: unknown) => notify(errorText(error))),
    confirm: (question) => window.confirm(question),
  };
  const { ask, dialog: question } = useQuestion();
  const cardActions = useCardActions({
    services,
    entities: state.entities,
    notify,
    ask,
    showEvidence: setEvidence,
    callbacks,
  });
  const walkDialog = useWalkDialog(services.walkthrough, intent, candidateId);
  const walkActions = useMemo(() => ({ ...cardActions, walk: walkDialog.open }), [cardActions, walkDialog.open]);
  const evidenceFiles = useMemo(
    () => ({
      readDocumentText: (id: string) => imports.readDocumentText(id),
      revealPath: (path: string) => services.files.revealPath(path),
      openPath: (path: string) => services.files.openPath(path),
    }),
    [imports, services.files],
  );

  const dismissStart = () => {
    try {
      services.storage()?.setItem(QUICKSTART_DISMISSED_KEY, "1");
    } catch {
      // Storage refused: the start view simply comes back next time.
    }
    setTab("knowledge");
  };

  return (
    // Bounded to the overlay's height so the header and tabs stay put and only what is below scrolls.
    <div className="flex h-full flex-col gap-3 p-3" data-onboarding="tailor-panel" data-testid="tailor-panel">
      <PanelHeader
        facts={facts}
        analysing={analysing || importing}
        onAnalyze={() => setEstimating(true)}
        onResynthesize={() => void resynthesize()}
        onRefresh={refresh}
        onClose={onClose}
      />
      {notice && (
        <p role="status" className="rounded bg-zinc-800 px-2 py-1 text-xs text-zinc-100">
          {notice}
        </p>
      )}
      <nav role="tablist" className="flex gap-1">
        {(Object.keys(TAB_LABELS) as PanelTab[]).map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={name === tab}
            className={`rounded px-2 py-0.5 text-xs ${name === tab ? "bg-zinc-700 text-zinc-50" : "text-zinc-400"}`}
            onClick={() => setTab(name)}
          >
            {TAB_LABELS[name]}
          </button>
        ))}
      </nav>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto" data-testid="tailor-panel-body">
        {estimating && (
          <EstimateDialog
            loadAnalysis={services.loadAnalysis}
            onRunning={setAnalysing}
            onFinished={analysisFinished}
            onFailed={notify}
            onClose={() => setEstimating(false)}
          />
        )}
        {evidence && (
          <EvidenceViewer
            evidence={evidence}
            document={state.documents.find((document) => document.id === evidence.documentId)}
            files={evidenceFiles}
            onClose={() => setEvidence(null)}
          />
        )}
        {walkDialog.dialog}
        {teaching && (
          <TeachingDialog
            way={teaching}
            services={services}
            documents={state.documents}
            notify={notify}
            onShowCandidates={() => {
              setTeaching(null);
              setTab("candidates");
            }}
            onClose={() => setTeaching(null)}
          />
        )}
        {question}
        <ImportStatus imports={imports} frame={frame} />
        {tab === "start" && (
          <GettingStarted
            imports={imports}
            isShell={services.isShell()}
            localOnly={localOnly}
            onLocalOnly={setLocalOnly}
            run={run}
            notify={notify}
            usage={usage}
            onLearnFromUse={(on) => imports.setLearnFromUse(on)}
            hasProcesses={state.processes.length > 0}
            onSkip={dismissStart}
            onExplore={() => setTab("candidates")}
            onTell={() => setTeaching("tell")}
            onTour={services.tour && (() => setTeaching("tour"))}
          />
        )}
        {tab === "knowledge" && <CollectionsView state={state} actions={collectionActions} />}
        {tab === "graph" && (
          <GraphTab
            state={state}
            world={services.desktop?.world()}
            now={Date.now}
            timers={services.timers}
            onEvidence={setEvidence}
          />
        )}
        {tab === "candidates" && (
          <CandidatesTab
            candidates={list}
            processes={state.processes}
            filter={filter}
            onFilter={setFilter}
            actions={walkActions}
          />
        )}
        {tab === "contradictions" && (
          <ContradictionsList
            state={state}
            onResolve={(id, side) => orgModel.resolveContradiction(id, side)}
            noteOf={(id) => orgModel.contradictionNote(id)}
          />
        )}
        {tab === "timeline" && <TimelineList state={state} />}
      </div>
    </div>
  );
}
