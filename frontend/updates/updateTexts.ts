// The words of the update banner and of the settings dialog's "App updates" section.

import type { UpdateCheckerState } from "./updateCheckerService";

/** A text ending in "." gets no second one. */
function sentence(text: string): string {
  return /\.\s*$/.test(text) ? text.trimEnd() : `${text}.`;
}

export function couldNotReachLine(host: string, error: string | undefined): string {
  return `Couldn't reach ${host}: ${sentence(error || "unknown error")} Check your connection and try again.`;
}

export function progressLine(state: Pick<UpdateCheckerState, "status" | "progress">): string | null {
  switch (state.status) {
    case "downloading":
      return `Downloading… ${Math.round((state.progress ?? 0) * 100)}%`;
    case "installing":
      return "Verifying & installing…";
    case "ready_to_relaunch":
      return "Restarting into the new version…";
    default:
      return null;
  }
}

export function failedLine(error: string | undefined): string {
  return `Update failed: ${error || "unknown error"}. Nothing was installed.`;
}

export function appUpdatesStatusLine(state: UpdateCheckerState, host: string, published: string): string | null {
  switch (state.status) {
    case "up_to_date":
      return `Up to date — the hosted installer isn't newer than your install.${state.degradedMetadata ? " (host provides no metadata)" : ""}`;
    case "update_available": {
      const why = published
        ? ` — a newer build was published ${published}.`
        : " — the hosted installer changed since your install.";
      const version = state.latest?.manifestVersion ? ` (v${state.latest.manifestVersion})` : "";
      return `Update available${why}${version}`;
    }
    case "error":
      return couldNotReachLine(host, state.error);
    case "checking":
      return "Checking…";
    default:
      return progressLine(state);
  }
}

export function checkButtonLabel(status: UpdateCheckerState["status"]): string {
  if (status === "up_to_date") return "Check again";
  if (status === "error") return "Retry";
  return "Check for Updates";
}

export const SKIP_BUILD_TOOLTIP =
  "Hide this prompt for this build. A newer upload will ask again; the manual check in Settings keeps working.";
