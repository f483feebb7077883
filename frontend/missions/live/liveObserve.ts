// Observing: a picture of the primary window, summarised by the vision model, kept as an
// observation and a navigation note and posted as the assistant's message.

import { errorText } from "../../common/errorText";
import type { LiveHost, WindowDetails } from "./liveHost";
import { LIVE_TEXT } from "./liveTexts";
import type { LiveNavigationEntry, LiveObservation } from "./liveTypes";

export const NAVIGATION_LIMIT = 12;

export const windowLine = (windowId: string, details: WindowDetails | undefined) =>
  details ? `${details.title} (${details.process})` : windowId;

/** A picture of the window, or null when none can be taken. */
export async function captureWindow(host: LiveHost, windowId: string): Promise<string | null> {
  try {
    return (await host.deps.desktop.captureWindowFrameBase64Png(windowId)) || null;
  } catch {
    return null;
  }
}

export function observePrompt(host: LiveHost, windowId: string): string {
  const recent = host
    .session()
    .messages.slice(-8)
    .map((m) => `${m.role}: ${m.content}`);
  return [
    "You are observing a tracked desktop window for a live automation session.",
    "",
    `Window: ${windowLine(windowId, host.windowDetails(windowId))}`,
    "Recent conversation:",
    ...(recent.length ? recent : ["(none)"]),
    "",
    "Summarize the visible UI state in 1-3 concise sentences. Mention obvious buttons, fields, selected page, or blockers.",
  ].join("\n");
}

/** Keeps a picture and what was seen: an observation and a navigation note. */
export function keepObservation(host: LiveHost, windowId: string, summary: string, screenshot: string | null): void {
  const session = host.session();
  const now = host.now();
  const observation: LiveObservation = { id: host.newId("obs"), ts: now, windowId, summary };
  if (screenshot) observation.screenshot = screenshot;
  session.observations.push(observation);
  const details = host.windowDetails(windowId);
  const entry: LiveNavigationEntry = {
    id: host.newId("nav"),
    windowFingerprint: `${details?.process ?? ""}|${details?.title ?? ""}`,
    urlOrTitle: details?.title || windowId,
    summary,
    evidence: "live observation",
    confidence: screenshot ? "medium" : "low",
    createdAt: now,
  };
  session.navigationContext = [...session.navigationContext, entry].slice(-NAVIGATION_LIMIT);
}

export async function observeWindow(host: LiveHost): Promise<void> {
  const session = host.session();
  const windowId = session.primaryWindowId;
  if (!windowId) {
    host.post("error", LIVE_TEXT.noTarget);
    return;
  }
  // A pending confirmation outlives the observation: the user may look before confirming.
  const after = session.status === "awaiting_confirmation" ? "awaiting_confirmation" : "idle";
  host.setStatus("thinking");
  const screenshot = await captureWindow(host, windowId);
  let summary: string = LIVE_TEXT.noScreenshot;
  if (screenshot) {
    try {
      summary = (
        await host.deps.model.generateContent(observePrompt(host, windowId), "vision", { imageBase64: screenshot })
      ).trim();
    } catch (error) {
      summary = LIVE_TEXT.observationFailed(errorText(error));
    }
  }
  if (!host.alive(session.id)) return;
  keepObservation(host, windowId, summary, screenshot);
  host.setStatus(after);
  host.post("assistant", summary);
}
