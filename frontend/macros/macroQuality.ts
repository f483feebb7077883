// How well a recording will replay: its fidelity score with the largest suggestions, its health
// from the replay statistics, the time a replay takes, and the secret pattern of typed text.

import type { MacroRecording, MacroStep } from "./macroRecording";

export type MacroHealth = "healthy" | "drifting" | "broken" | "unknown";

export interface MacroFidelity {
  score: number;
  suggestions: string[];
}

const CARD_NUMBER = /\b\d(?:[ -]?\d){12,18}\b/;
const PROVIDER_KEY = /sk-[A-Za-z0-9]{16,}/;
const ACCESS_KEY_ID = /AKIA[A-Z0-9]{16}/;
const SOCIAL_SECURITY_NUMBER = /\b\d{3}-\d{2}-\d{4}\b/;
const SECRET_PATTERNS = [CARD_NUMBER, PROVIDER_KEY, ACCESS_KEY_ID, SOCIAL_SECURITY_NUMBER];

/** A card number, a provider secret key, a cloud access-key id or a social security number. */
export function looksLikeSecret(text: string): boolean {
  return typeof text === "string" && SECRET_PATTERNS.some((pattern) => pattern.test(text));
}

const MAX_SUGGESTIONS = 3;
const NO_STEPS = "Recording has no steps — re-record it.";
const UNANCHORED_WINDOWS =
  "Some recorded windows lack world-model anchors — track the windows before recording so replay can auto-map them.";
const CAPTURE_ONLY_INPUT =
  "Input steps target capture-only (win_*) windows — map them to native windows at replay or re-record against tracked native windows.";
const PLAINTEXT_SECRET =
  "Typed text looks like a secret (key/card/SSN pattern) and is stored in plaintext — mask it in the timeline editor.";
const UNBOUND_SECRETS =
  "Masked secret steps have no bound secret parameter — add one so scheduled replays can prompt predictably.";

const isCaptureOnly = (windowId: string) => windowId.startsWith("win_");
const hasPostconditions = (step: MacroStep) => (step.verify?.postconditions?.length ?? 0) > 0;
const isMasked = (step: MacroStep) => step.action === "type" && step.params.masked === true;

function secretParameterIds(recording: MacroRecording): Set<string> {
  return new Set((recording.parameters ?? []).filter((p) => p.kind === "secret").map((p) => p.id));
}

/** Masked steps whose reference no secret parameter binds. */
export function unboundMaskedSteps(recording: MacroRecording): MacroStep[] {
  const bound = secretParameterIds(recording);
  return recording.steps.filter((step) => isMasked(step) && !bound.has(String(step.params.secretRef ?? "")));
}

export function macroFidelityScore(recording: MacroRecording): MacroFidelity {
  const steps = recording.steps;
  if (steps.length === 0) return { score: 0, suggestions: [NO_STEPS] };
  const penalties: { points: number; text: string }[] = [];
  const clicks = steps.filter((step) => step.action === "click");
  const unanchored = clicks.filter((step) => !step.elementAnchor);
  if (unanchored.length > 0)
    penalties.push({
      points: Math.round((30 * unanchored.length) / clicks.length),
      text: `${unanchored.length} of ${clicks.length} clicks have no element anchor (e.g. step ${unanchored[0].seq}) — re-record them from the OS (anchors are captured at click time).`,
    });
  const runnable = steps.filter((step) => step.action !== "wait" && step.action !== "focus");
  const unverified = runnable.filter((step) => !hasPostconditions(step));
  if (unverified.length > 0)
    penalties.push({
      points: Math.round((25 * unverified.length) / runnable.length),
      text: `${unverified.length} of ${runnable.length} runnable steps carry no postconditions — capture via Live Mode (verification is harvested automatically) or replay once through the engine.`,
    });
  if (recording.windows.length > 0) {
    let anchored = 0;
    for (const window of recording.windows) {
      if (!window.anchor?.fingerprint && !window.anchor?.locationId) continue;
      anchored += window.anchor.confidenceAtRecord === "low" ? 0.5 : 1;
    }
    const points = Math.round(20 * (1 - anchored / recording.windows.length));
    if (points > 0) penalties.push({ points, text: UNANCHORED_WINDOWS });
  }
  if (runnable.some((step) => isCaptureOnly(step.recordedWindowId ?? "")))
    penalties.push({ points: 15, text: CAPTURE_ONLY_INPUT });
  if (steps.some((step) => step.action === "type" && !isMasked(step) && looksLikeSecret(step.params.text ?? "")))
    penalties.push({ points: 10, text: PLAINTEXT_SECRET });
  if (unboundMaskedSteps(recording).length > 0) penalties.push({ points: 5, text: UNBOUND_SECRETS });
  const total = penalties.reduce((sum, penalty) => sum + penalty.points, 0);
  const largest = penalties
    .filter((penalty) => penalty.points > 0)
    .sort((a, b) => b.points - a.points)
    .slice(0, MAX_SUGGESTIONS);
  return { score: Math.max(0, 100 - total), suggestions: largest.map((penalty) => penalty.text) };
}

export function macroHealth(recording: MacroRecording): MacroHealth {
  const stats = recording.anchorStats;
  const replays = stats?.recentReplays ?? [];
  const latest = replays[replays.length - 1];
  if (!stats || !latest) return "unknown";
  if (latest.totalSteps > 0 && latest.failedSteps * 2 >= latest.totalSteps) return "broken";
  const previous = replays[replays.length - 2];
  const twoFailing = previous !== undefined && previous.failedSteps > 0 && latest.failedSteps > 0;
  if ((stats.resolutionFailures ?? 0) >= 2 || twoFailing) return "drifting";
  return "healthy";
}

const STEP_OVERHEAD_MS = 250;
const MIN_SPEED = 0.25;

export function estimateMacroDurationMs(recording: MacroRecording, speed: number): number {
  const pace = Math.max(0, recording.defaultDelayMs) / Math.max(MIN_SPEED, Number.isFinite(speed) ? speed : 1);
  return Math.round(recording.steps.length * (pace + STEP_OVERHEAD_MS));
}
