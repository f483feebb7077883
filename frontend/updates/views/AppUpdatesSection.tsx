import { appUpdatesStatusLine, checkButtonLabel } from "../updateTexts";
import { type UpdateChecker, useUpdateState } from "./useUpdateState";

const BUSY = new Set(["checking", "downloading", "installing", "ready_to_relaunch"]);

function localDate(iso: string): string {
  const time = Date.parse(iso);
  return Number.isFinite(time) ? new Date(time).toLocaleDateString() : iso;
}

/** The "App updates" section of the Data & Alerts tab. */
export function AppUpdatesSection({ checker, isShell }: { checker: UpdateChecker; isShell: boolean }) {
  const state = useUpdateState(checker);
  const checked =
    state.lastCheckedAt === null ? "" : ` Last checked ${new Date(state.lastCheckedAt).toLocaleTimeString()}.`;
  const line = appUpdatesStatusLine(state, checker.makerHost(), checker.publishedText(state.latest));
  const button = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-50";
  return (
    <section id="app-updates" className="rounded border border-zinc-800 p-3">
      <h3 className="text-sm font-semibold">App updates</h3>
      <p className="mt-1 text-xs text-zinc-400">
        You're on v{state.currentVersion} · installed {localDate(state.installedAt)}.{checked}
      </p>
      {line && (
        <p
          id="app-updates-status"
          className={`mt-2 text-xs ${state.status === "error" ? "text-red-400" : "text-zinc-300"}`}
        >
          {line}
        </p>
      )}
      <div className="mt-3 flex flex-wrap gap-2">
        <button
          type="button"
          className={button}
          disabled={BUSY.has(state.status)}
          onClick={() => void checker.checkForUpdates()}
        >
          {checkButtonLabel(state.status)}
        </button>
        {state.status === "update_available" && (
          <>
            {isShell && (
              <button type="button" className={button} onClick={() => void checker.downloadAndInstall()}>
                Download & Install
              </button>
            )}
            <button type="button" className={button} onClick={() => checker.openInstallerDownload()}>
              Download Installer
            </button>
            <button type="button" className={button} onClick={() => checker.acknowledge()}>
              Dismiss
            </button>
          </>
        )}
      </div>
    </section>
  );
}
