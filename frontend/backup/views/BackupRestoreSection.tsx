import { useRef, useState } from "react";
import type { TimerApi } from "../../common/clock";
import { errorText } from "../../common/errorText";
import { useToast } from "../../macros/views/useToast";
import { type SaveAnswer, saveFailedText, savedFileText } from "../../ui/saveTextFile";
import { restoreQuestionText } from "../restoreQuestions";
import type { RestoreAnswer, RestoreOptions } from "../workspaceBackup";
import { useRestoreQuestion } from "./hostQuestion";
import { RestoreAnswerLines } from "./RestoreAnswerLines";

export interface BackupRestorePorts {
  exportBackup(options: { includeSettings: boolean }): Promise<string>;
  /** Restores a chosen file, asking the user through `questions` where the file would change what a merge does not. */
  importBackup(text: string, questions: Required<RestoreOptions>): Promise<RestoreAnswer>;
  /** Writes the file into the downloads folder; answers the name written or why nothing was. */
  saveTextFile(name: string, text: string): Promise<SaveAnswer>;
  now(): number;
  /** Time the saved-file notice. */
  timers: TimerApi;
}

export interface BackupRestoreProps {
  ports: BackupRestorePorts;
  /** Refreshes the inventory and reloads the dialog's settings after a restore. */
  afterRestore: () => void;
}

/** The backup's file name, dated by the UTC calendar day of `now`. */
export function backupFileName(now: number): string {
  return `corvanthe-workspace-backup-${new Date(now).toISOString().slice(0, 10)}.json`;
}

const BUTTON = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-50";

/** The "Workspace backup & restore" section: export to a file, restore from one. */
export function BackupRestoreSection({ ports, afterRestore }: BackupRestoreProps) {
  const [includeSettings, setIncludeSettings] = useState(false);
  const [busy, setBusy] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [answer, setAnswer] = useState<RestoreAnswer | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const question = useRestoreQuestion();
  const questions: Required<RestoreOptions> = {
    confirmHost: (host) => question.ask(restoreQuestionText({ kind: "host", host })),
    confirmKeys: (providers) => question.ask(restoreQuestionText({ kind: "keys", providers })),
    confirmReplace: (what) => question.ask(restoreQuestionText({ kind: "replace", ...what })),
  };
  const saved = useToast(ports.timers);

  const exportNow = async () => {
    setBusy(true);
    setExportError(null);
    try {
      const text = await ports.exportBackup({ includeSettings });
      const name = backupFileName(ports.now());
      const answer = await ports.saveTextFile(name, text);
      if (answer.ok) saved.show(savedFileText(answer.name));
      else setExportError(saveFailedText(name, answer.error));
    } catch (error) {
      setExportError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const restore = async (file: File) => {
    setBusy(true);
    setAnswer(null);
    try {
      setAnswer(await ports.importBackup(await file.text(), questions));
    } catch (error) {
      setAnswer({ ok: false, results: [], error: errorText(error) });
    } finally {
      // A restore that failed midway may have merged some sections already.
      afterRestore();
      setBusy(false);
    }
  };

  return (
    <section id="workspace-backup" className="rounded border border-zinc-800 p-3">
      <h3 className="text-sm font-semibold">Workspace backup & restore</h3>
      <p className="mt-1 text-xs text-zinc-400">
        One file with your macro recordings, skills, mission history, schedules, verification verdicts, procedural
        memory, and the desktop world model. Restore merges into the existing workspace (later-wins by id).{" "}
        <strong>API keys are never included.</strong>
      </p>
      <label className="mt-2 flex items-center gap-2 text-xs">
        <input
          type="checkbox"
          checked={includeSettings}
          onChange={(event) => setIncludeSettings(event.target.checked)}
        />
        Include preferences (model routing, verification — still no API keys)
      </label>
      <div className="mt-3 flex flex-wrap gap-2">
        <button type="button" className={BUTTON} disabled={busy} onClick={() => void exportNow()}>
          Export workspace
        </button>
        <button type="button" className={BUTTON} disabled={busy} onClick={() => fileInput.current?.click()}>
          Restore from backup
        </button>
        <input
          ref={fileInput}
          type="file"
          accept="application/json,.json"
          hidden
          data-testid="backup-file-input"
          onChange={(event) => {
            const file = event.target.files?.[0];
            // Cleared so choosing the same file again restores again.
            event.target.value = "";
            if (file) void restore(file);
          }}
        />
      </div>
      {exportError && <p className="mt-2 text-xs text-red-400">{exportError}</p>}
      {saved.toast && (
        <p role="status" className="mt-2 text-xs text-teal-300">
          {saved.toast}
        </p>
      )}
      {question.pending && (
        <div className="mt-2 flex items-center gap-2 text-xs" role="alertdialog">
          <span>{question.pending.text}</span>
          <button type="button" className={BUTTON} onClick={() => question.pending?.answer(true)}>
            Yes
          </button>
          <button type="button" className={BUTTON} onClick={() => question.pending?.answer(false)}>
            No
          </button>
        </div>
      )}
      {answer && <RestoreAnswerLines answer={answer} />}
    </section>
  );
}
