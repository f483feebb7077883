import { useState } from "react";
import { shouldPromptForUpdate } from "../updateCheckerService";
import { SKIP_BUILD_TOOLTIP, failedLine, progressLine } from "../updateTexts";
import { type UpdateChecker, useUpdateState } from "./useUpdateState";

const UNDER_WAY = new Set(["downloading", "installing", "ready_to_relaunch"]);

/** The bottom-right card that offers a newer build, over every view. */
export function UpdateBanner({ checker, now }: { checker: UpdateChecker; now: () => number }) {
  const state = useUpdateState(checker);
  const [started, setStarted] = useState(false);
  const underWay = started && UNDER_WAY.has(state.status);
  const failed = started && state.status === "error";
  if (!underWay && !failed && !shouldPromptForUpdate(state, now(), checker)) return null;
  const published = checker.publishedText(state.latest);
  const text = underWay
    ? "Updating Halyx…"
    : published
      ? `A newer build was published ${published}.`
      : `A newer build is available on ${checker.makerHost()}.`;
  const progress = progressLine(state);
  const button = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800";
  return (
    <div
      id="update-banner"
      role="status"
      className="fixed bottom-4 right-4 z-40 w-80 rounded-lg border border-teal-800 bg-zinc-900 p-3 text-sm shadow-xl"
    >
      <div className="font-semibold text-zinc-100">Update available</div>
      <p className="mt-1 text-xs text-zinc-400">{text}</p>
      {underWay && progress && (
        <div className="mt-2">
          <div className="h-1.5 overflow-hidden rounded bg-zinc-800">
            <div className="h-full bg-teal-500" style={{ width: `${Math.round((state.progress ?? 0) * 100)}%` }} />
          </div>
          <p className="mt-1 text-xs text-zinc-400">{progress}</p>
        </div>
      )}
      {failed && (
        <div className="mt-2 text-xs">
          <p className="text-red-400">{failedLine(state.error)}</p>
          <button type="button" className={`${button} mt-2`} onClick={() => checker.openInstallerDownload()}>
            Download installer instead
          </button>
        </div>
      )}
      {!underWay && !failed && (
        <div className="mt-3 flex flex-wrap gap-2">
          <button
            type="button"
            className={`${button} border-teal-700 text-teal-200`}
            onClick={() => {
              setStarted(true);
              void checker.downloadAndInstall();
            }}
          >
            Update now
          </button>
          <button type="button" className={button} onClick={() => checker.defer()}>
            Later
          </button>
          <button type="button" className={button} title={SKIP_BUILD_TOOLTIP} onClick={() => checker.skipThisBuild()}>
            Don't show again
          </button>
        </div>
      )}
    </div>
  );
}
