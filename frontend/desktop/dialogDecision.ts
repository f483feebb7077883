// The model's side of a dialog intervention: the prompt and schema sent, the lenient reading of the
// reply, and the gate that sends unsure, destructive or empty decisions to the user instead.

import type {
  DetectedDialog,
  DialogAction,
  DialogDecision,
  DialogHandleRequest,
  DialogIntent,
  ScreenRect,
} from "../plan/runTypes";
import type { MissionStep } from "../plan/planTypes";
import { parseLlmJson } from "../models/parseLlmJson";
import { type DialogSummary, resolveNamedControl } from "./dialogSummary";
import { VISION_CLICK_MIN_CONFIDENCE, inUnit } from "./visionClick";
import { isPlainObject } from "../plan/planTypes";

export const DIALOG_MIN_CONFIDENCE = 0.5;
export const DIALOG_DESTRUCTIVE_CONFIDENCE = 0.85;
export const DIALOG_MAX_ACTIONS = 6;
const MAX_TYPED_CHARS = 2000;
const MAX_NOTE_CHARS = 300;
const INTENTS: DialogIntent[] = ["complete", "dismiss", "retarget", "ask_user"];

export const DIALOG_DECISION_SCHEMA = {
  type: "object",
  properties: {
    intent: { type: "string", enum: INTENTS },
    actions: {
      type: "array",
      items: {
        type: "object",
        properties: {
          action: { type: "string", enum: ["click", "type", "keys", "wait"] },
          target: { type: "string" },
          text: { type: "string" },
          keys: { type: "array", items: { type: "string" } },
          ms: { type: "number" },
          xFrac: { type: "number" },
          yFrac: { type: "number" },
        },
        required: ["action"],
      },
    },
    confidence: { type: "number" },
    note: { type: "string" },
  },
  required: ["intent", "actions", "confidence", "note"],
};

const wordPattern = (words: string[]) =>
  new RegExp(`\\b(?:${words.map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|")})\\b`, "i");

const DESTRUCTIVE = wordPattern([
  "delete",
  "permanently",
  "erase",
  "format",
  "overwrite",
  "replace",
  "discard",
  "don't save",
  "don\u2019t save",
  "dont save",
  "do not save",
  "remove",
  "uninstall",
  "reset",
  "factory",
  "purge",
  "wipe",
  "clear all",
  "empty",
]);
const SAFE = wordPattern(["cancel", "close", "no", "keep", "stay", "back", "dismiss", "later", "not now", "skip"]);
const CREDENTIALS =
  /\b(?:password|passcode|pin|sign[\s-]?in|log[\s-]?in|credentials?|user[\s-]?name|administrator|permissions?|allow access|verification code)\b/i;
const CONFIRMING_KEYS = /^(?:enter|return)$/;
const SYSTEM_KEYS = new Set(["win", "cmd", "meta", "super", "command"]);

export const CREDENTIAL_PAUSE_NOTE = "paused: the dialog asks for credentials or permission";

function dialogWords(dialog: DetectedDialog, summary: DialogSummary | null, withControls: boolean): string[] {
  const words = [dialog.title, summary?.title ?? "", ...(summary?.texts ?? [])];
  if (withControls) words.push(...(summary?.controls ?? []).map((c) => c.name ?? ""));
  return words;
}

/** A sign-in or permission prompt: a password field, an edit whose flag is unreadable, or its wording. */
export function asksForCredentials(dialog: DetectedDialog, summary: DialogSummary | null): boolean {
  const fields = summary?.controls ?? [];
  if (fields.some((c) => c.isPassword === true || (c.controlType === "edit" && c.isPassword === null))) return true;
  return dialogWords(dialog, summary, false).some((text) => CREDENTIALS.test(text));
}

export function readsDestructive(dialog: DetectedDialog, summary: DialogSummary | null): boolean {
  return dialogWords(dialog, summary, true).some((text) => DESTRUCTIVE.test(text));
}

const WHEN: Record<string, string> = {
  pre_step: "before the next step ran",
  post_failure: "the step failed",
};

function stepLine(step: MissionStep): string {
  const { elementAnchor: _a, __elementAnchor: _b, ...params } = step.params ?? {};
  const json = JSON.stringify(params);
  return `  ${step.id} ${step.action} ${json.length > 220 ? `${json.slice(0, 220)}…` : json}`;
}

export function buildDialogPrompt(
  request: DialogHandleRequest,
  dialog: DetectedDialog,
  summary: DialogSummary | null,
  withScreenshot: boolean,
  previousOutcome: string | null,
): string {
  const texts = (summary?.texts ?? []).slice(0, 25);
  const controls = (summary?.controls ?? []).slice(0, 40);
  const when = WHEN[request.reason] ?? "the step ran but its post-condition failed";
  const lines: (string | null)[] = [
    "A desktop automation run hit a dialog/popup the plan did not account for. Decide how to get past it",
    "so the mission can continue, using ONLY the controls listed below (they were read live from the",
    "dialog; anything not listed does not exist and must not be targeted).",
    `Mission goal: ${request.goal}`,
    `Current phase: ${request.phaseLabel}`,
    `When: ${when}${request.lastMessage ? ` — engine said: ${request.lastMessage}` : ""}`,
    `Dialog: "${dialog.title}" (${dialog.kind})${dialog.blocking ? ", blocks the target window" : ""}${
      dialog.processName ? `, ${dialog.processName}` : ""
    }`,
    ...(texts.length ? ["Dialog text:", ...texts.map((t) => `  ${t}`)] : ["Dialog text: (none readable)"]),
    ...(controls.length
      ? [
          'Controls (use the exact quoted name as "target"):',
          ...controls.map(
            (c, i) =>
              `#${i + 1} ${c.controlType || "control"} ${JSON.stringify(c.name ?? "")}${
                c.enabled === false ? " [disabled]" : ""
              }${c.focused ? " [focused]" : ""}${c.value !== null ? ` value=${JSON.stringify(c.value.slice(0, 120))}` : ""}`,
          ),
          summary?.truncated ? "  (list truncated)" : null,
        ]
      : ["Controls: (none exposed by the accessibility tree)"]),
    withScreenshot
      ? "A screenshot of the dialog is attached. Because no controls were listed, you may click by position: give xFrac/yFrac (0..1 fractions of the image) instead of a target, with honest confidence."
      : null,
    "Upcoming plan steps (the first is the one interrupted):",
    ...request.upcomingSteps.slice(0, 5).map(stepLine),
    ...(previousOutcome !== null ? ["", `Previous attempt: ${previousOutcome}`] : []),
    "Choose an intent:",
    '- "complete": the dialog is a natural part of the goal (e.g. a Save As the mission wants) — fill it in and confirm. Prefer typing into the focused/edit control then clicking the confirming button by name (or keys ["enter"]).',
    '- "dismiss": the dialog is incidental — close it the least destructive way (Cancel / Close / No / Escape).',
    '- "retarget": the upcoming plan steps are clearly meant for this dialog already; do nothing now, the runtime will bind them to it.',
    '- "ask_user": you cannot tell safely (ambiguous data loss, a credential/permission prompt, an unfamiliar destructive choice).',
    "Never click anything that deletes, overwrites, discards or sends unless the mission goal clearly requires it. Never type secrets.",
    'Return JSON: {"intent":..., "actions":[{"action":"click","target":"<name>"}|{"action":"type","text":"..."}|{"action":"keys","keys":["enter"]}|{"action":"wait","ms":500}], "confidence":0..1, "note":"one line"}',
  ];
  return lines.filter((line): line is string => line !== null).join("\n");
}

/**
 * Reads a reply; null when it is not a decision. Named clicks bind to the summary's controls;
 * position clicks map onto `image`, the rectangle the screenshot shows (null: none was sent).
 */
export function parseDialogDecision(
  reply: string,
  summary: DialogSummary | null,
  image: ScreenRect | null,
): DialogDecision | null {
  let parsed: unknown;
  try {
    parsed = parseLlmJson(reply, "dialog.decision");
  } catch {
    return null;
  }
  if (!isPlainObject(parsed) || !INTENTS.includes(parsed.intent as DialogIntent)) return null;
  const raw = typeof parsed.confidence === "number" && Number.isFinite(parsed.confidence) ? parsed.confidence : 0;
  const confidence = Math.min(1, Math.max(0, raw));
  const actions: DialogAction[] = [];
  const unresolvedTargets: string[] = [];
  const list = Array.isArray(parsed.actions) ? parsed.actions.slice(0, DIALOG_MAX_ACTIONS) : [];
  for (const item of list) {
    if (!isPlainObject(item)) continue;
    const target = typeof item.target === "string" ? item.target.trim() : "";
    switch (item.action) {
      case "click": {
        if (target) {
          const hit = resolveNamedControl(summary, target);
          if (hit) actions.push({ action: "click", target: hit.control.name ?? target, ...point(hit) });
          else unresolvedTargets.push(target);
        } else if (
          image &&
          image.width > 0 &&
          image.height > 0 &&
          inUnit(item.xFrac) &&
          inUnit(item.yFrac) &&
          confidence >= VISION_CLICK_MIN_CONFIDENCE
        ) {
          actions.push({
            action: "click",
            target: `position (${item.xFrac.toFixed(2)}, ${item.yFrac.toFixed(2)})`,
            screenX: Math.round(image.x + item.xFrac * image.width),
            screenY: Math.round(image.y + item.yFrac * image.height),
          });
        } else unresolvedTargets.push("(unnamed click)");
        break;
      }
      case "type":
        if (typeof item.text === "string" && item.text !== "")
          actions.push({ action: "type", text: item.text.slice(0, MAX_TYPED_CHARS) });
        break;
      case "keys": {
        const names = Array.isArray(item.keys)
          ? item.keys.filter((k): k is string => typeof k === "string")
          : typeof item.keys === "string"
            ? item.keys.split("+")
            : [];
        const keys = names
          .map((k) => k.trim().toLowerCase())
          .filter(Boolean)
          .slice(0, 4);
        // The Windows key reaches past the dialog to the whole desktop (Run, search): never the guard's to press.
        if (keys.length && !keys.some((k) => SYSTEM_KEYS.has(k))) actions.push({ action: "keys", keys });
        break;
      }
      case "wait": {
        const ms = typeof item.ms === "number" && Number.isFinite(item.ms) ? Math.round(item.ms) : 500;
        actions.push({ action: "wait", ms: Math.min(5000, Math.max(100, ms)) });
        break;
      }
    }
  }
  const note = typeof parsed.note === "string" ? parsed.note.slice(0, MAX_NOTE_CHARS) : "";
  return { intent: parsed.intent as DialogIntent, actions, confidence, note, unresolvedTargets };
}

const point = (hit: { screenX: number; screenY: number }) => ({ screenX: hit.screenX, screenY: hit.screenY });

/** The decision as it may run, with the reason when it was turned into "ask_user". */
export function gateDecision(
  decision: DialogDecision,
  dialog: DetectedDialog,
  summary: DialogSummary | null,
): { decision: DialogDecision; downgrade?: string } {
  if (decision.intent === "ask_user" || decision.intent === "retarget") return { decision };
  const ask = (downgrade: string) => ({ decision: { ...decision, intent: "ask_user" as const }, downgrade });
  if (decision.actions.length === 0)
    return ask(
      decision.unresolvedTargets.length
        ? `the model named controls the dialog does not have (${decision.unresolvedTargets.join(", ")})`
        : "the model proposed no usable action",
    );
  if (decision.confidence < DIALOG_MIN_CONFIDENCE)
    return ask(`confidence ${decision.confidence.toFixed(2)} is below ${DIALOG_MIN_CONFIDENCE}`);
  const confirms = decision.actions.some(
    (a) =>
      (a.action === "click" && !SAFE.test(a.target)) ||
      (a.action === "keys" && a.keys.some((k) => CONFIRMING_KEYS.test(k))),
  );
  if (confirms && decision.confidence < DIALOG_DESTRUCTIVE_CONFIDENCE && readsDestructive(dialog, summary))
    return ask(
      `the dialog reads destructive and confidence ${decision.confidence.toFixed(2)} is below ${DIALOG_DESTRUCTIVE_CONFIDENCE}`,
    );
  return { decision };
}

export function describeDialogAction(action: DialogAction): string {
  switch (action.action) {
    case "click":
      return `click "${action.target}"`;
    case "type":
      return `type ${JSON.stringify(action.text.length > 40 ? `${action.text.slice(0, 40)}…` : action.text)}`;
    case "keys":
      return `keys ${action.keys.join("+")}`;
    case "wait":
      return `wait ${action.ms}ms`;
  }
}
