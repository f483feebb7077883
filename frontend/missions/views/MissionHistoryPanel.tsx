import { Maximize2 } from "lucide-react";
import type { TimerApi } from "../../common/clock";
import { useToast } from "../../macros/views/useToast";
import type { WorkflowEngineState } from "../../plan/run";
import { type SaveAnswer, savedOr } from "../../ui/saveTextFile";
import { useService } from "../../ui/useService";
import {
  type HistoryImportResult,
  type MissionHistoryEntry,
  type MissionHistoryService,
  historyEntryFileName,
  historyExportFileName,
} from "../records/missionHistoryService";
import {
  ENTRY_GONE,
  HISTORY_EMPTY,
  LOCKED_TITLE,
  NOTHING_TO_EXPORT,
  exportedCount,
  importedText,
  quotedGoal,
} from "./historyPanelText";
import { shorten } from "./panelText";
import { JsonImportButton, PanelButton, PanelHeader, PanelToast } from "./PanelParts";

export type HistoryPanelSource = Pick<MissionHistoryService, "list" | "subscribe" | "exportJson" | "exportEntryJson">;

/** What the frame does with an entry: its load, run, schedule, remove, clone and import. */
export interface HistoryPanelActions {
  load(entryId: string): boolean;
  run(entryId: string): boolean;
  remove(entryId: string): void;
  clone(entryId: string): MissionHistoryEntry | undefined;
  importEntries(text: string): HistoryImportResult;
  schedule(entry: MissionHistoryEntry): void;
}

export interface MissionHistoryPanelProps {
  history: HistoryPanelSource;
  actions: HistoryPanelActions;
  engineState: WorkflowEngineState | null;
  /** Load and Run would replace the mission under way. */
  locked: boolean;
  saveFile(name: string, text: string): Promise<SaveAnswer>;
  now(): number;
  timers: TimerApi;
  /** The larger form, in a modal: longer goals, no modal button. */
  large?: boolean;
  onOpenModal?: () => void;
}

const GOAL_MAX = { compact: 72, large: 140 } as const;

function tokensOf(entry: MissionHistoryEntry): number {
  const value = entry.plan.metadata?.compile_tokens_est;
  return typeof value === "number" && value > 0 ? value : 0;
}

export function MissionHistoryPanel(props: MissionHistoryPanelProps) {
  const { history, actions, locked } = props;
  const entries = useService(history.subscribe, () => history.list());
  const { toast, show } = useToast(props.timers);
  const loadedPlanId = props.engineState?.plan?.id;

  const exportAll = () => {
    if (entries.length === 0) return show(NOTHING_TO_EXPORT);
    const name = historyExportFileName(props.now());
    const count = entries.length;
    void props.saveFile(name, history.exportJson()).then((answer) => show(savedOr(name, answer, exportedCount(count))));
  };
  const exportOne = (entry: MissionHistoryEntry) => {
    const text = history.exportEntryJson(entry.id);
    if (text === undefined) return show(ENTRY_GONE);
    const name = historyEntryFileName(entry);
    void props
      .saveFile(name, text)
      .then((answer) => show(savedOr(name, answer, `Exported ${quotedGoal(entry.goal)}.`)));
  };
  const duplicate = (entry: MissionHistoryEntry) => {
    const copy = actions.clone(entry.id);
    show(copy ? `Cloned as ${quotedGoal(copy.goal)}.` : ENTRY_GONE);
  };
  const remove = (entry: MissionHistoryEntry) => {
    actions.remove(entry.id);
    show(`Removed ${quotedGoal(entry.goal)}.`);
  };

  return (
    <section aria-label="Mission history" className="flex flex-col gap-2 p-2 text-xs">
      <PanelHeader title="Mission history" count={entries.length}>
        <PanelButton onClick={exportAll}>Export all</PanelButton>
        <JsonImportButton
          label="Import"
          onText={(text) => show(importedText(actions.importEntries(text)))}
          onError={show}
        />
        {!props.large && props.onOpenModal && (
          <PanelButton aria-label="Open mission history" onClick={props.onOpenModal}>
            <Maximize2 size={12} />
          </PanelButton>
        )}
      </PanelHeader>
      <PanelToast text={toast} />
      {entries.length === 0 ? (
        <p className="text-zinc-500">{HISTORY_EMPTY}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {entries.map((entry) => {
            const tokens = tokensOf(entry);
            return (
              <li key={entry.id} data-entry={entry.id} className="rounded border border-zinc-800 p-1.5">
                <div className="flex items-center gap-1">
                  <span className="min-w-0 flex-1 text-zinc-200" title={entry.goal}>
                    {shorten(entry.goal, props.large ? GOAL_MAX.large : GOAL_MAX.compact)}
                  </span>
                  {entry.plan.defaultExecutionTarget?.kind === "environment" && (
                    <span className="rounded bg-violet-900 px-1 text-violet-200">workspace</span>
                  )}
                </div>
                <div className="text-zinc-500">
                  {new Date(entry.savedAt).toLocaleString()} · {entry.plan.phases.length} phase(s)
                  {tokens > 0 && ` · ~${tokens} tok compile`}
                  {loadedPlanId === entry.plan.id && " · loaded"}
                </div>
                <div className="mt-1 flex flex-wrap gap-1">
                  <PanelButton
                    disabled={locked}
                    title={locked ? LOCKED_TITLE : undefined}
                    onClick={() => actions.load(entry.id)}
                  >
                    Load
                  </PanelButton>
                  <PanelButton
                    disabled={locked}
                    title={locked ? LOCKED_TITLE : undefined}
                    onClick={() => actions.run(entry.id)}
                  >
                    Run
                  </PanelButton>
                  <PanelButton onClick={() => actions.schedule(entry)}>Schedule</PanelButton>
                  <PanelButton onClick={() => duplicate(entry)}>Duplicate</PanelButton>
                  <PanelButton onClick={() => exportOne(entry)}>Export</PanelButton>
                  <PanelButton onClick={() => remove(entry)}>Remove</PanelButton>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
