// The planner's base prompt: the goal and its research, where the mission runs, and the rules of
// the plan language the model writes. The brain context is appended after it.

import { ACTION_PARAM_CONTRACT } from "../../plan/actionParamContract";
import type { PlanScope } from "./planResponseSchema";

const WORKSPACE_TARGET =
  "IMPORTANT: This mission runs inside a **Private Workspace** — a separate browser profile with its own logins, cookies and downloads. Every step executes on the workspace's own pages over the browser's automation channel, in the background. Put the workspace page window_id from the Private Workspace State in step params when one is listed; omit windowId when none is listed (the runtime binds the primary page). Host desktop windows and files are NOT available unless the plan requests one with a host_bridge step the user approves. The shell, exec and code actions are refused in a workspace. Phase targetApplication values describe intent for humans only.";

const HOST_TARGET = [
  "IMPORTANT: At runtime, automation uses **only** the window(s) the user **Track**ed in Desktop Control — the app does not match windows by URL or title. Put the window_id from Desktop Control State in step params when needed. Phase targetApplication values describe intent for humans only.",
  "",
  "When a **[DESKTOP_WORLD_MATRIX]** block is present, it summarises stable location fingerprints (recency-weighted) of the apps and sites seen before. Take window_id values from the **Live Desktop** list, which holds the current handles; use the matrix only for continuity, when the same app may now have a new handle.",
].join("\n");

const NAVIGATE_RULE =
  'For **navigate** steps, put the full URL in params with a valid scheme including the colon after https or http, e.g. "https://www.example.com/reports/q3" — never "https//www.example.com/reports/q3".';

const HOST_ACTION_LIST =
  "For every step, use **lowercase** action strings only: click, type, navigate, wait, wait_for, keys, scroll, focus, save_artifact (not Title Case).";

const WORKSPACE_ACTION_LIST = [
  "For every step, use **lowercase** action strings only: click, type, navigate, wait, wait_for, keys, scroll, focus, save_artifact, write_workspace_file, read_workspace_file, list_workspace_files, host_bridge (not Title Case).",
  'host_bridge params: {"capability":"host_file_read"|"host_file_write"|"host_window_control","resourceId":"<the full host path or window id>","reason":"<why the mission needs it>","storageKey":"<key for the file text>"}.',
  "The user approves each host_bridge request; a denied bridge fails the step under the phase failurePolicy.",
].join("\n");

const DIALOGS = [
  "DIALOGS AND POPUPS:",
  "The runtime detects unexpected OS dialogs and in-page modals (Save As / Open, colour or font pickers, unsaved changes, confirmations, permission prompts, cookie banners), reads them and completes or dismisses them in line with the goal — do not add defensive popup steps.",
  'When the mission depends on what goes into a dialog, put explicit steps right after the step that opens it, each with params.surface "dialog", and name the confirming button by its exact label; the runtime binds those steps to the dialog window.',
].join("\n");

const CROSS_PHASE = [
  "## Cross-phase data (outputCapture → later steps)",
  "A phase that produces data gets an outputCapture with a short snake_case storageKey.",
  "Later steps embed {{key}} or {{key.field}} in any string param.",
  'Placeholders support the filters trim, upper, lower, first_line, digits and number (e.g. {{total | number}}) and a "||" fallback (e.g. {{name || unknown}}).',
  "Values captured by earlier runs are referenced as {{vault.<key>}}; prefer a listed vault key over capturing the same value again.",
].join("\n");

const CAPTURE_METHODS = [
  "## Capture method selection (make research phases productive)",
  'Prefer deterministic methods: "page_text" (select-all, copy, read the clipboard; the default for reading pages), "clipboard" (on the short wait step after a Copy-button click) and "selection_copy".',
  'Use "screen_read" or "structured_extract" only when the data needs visual judgment of a rendered image: they need a screen mirror and a vision model.',
  "A phase that reads several tabs captures each tab on its own.",
  "Later steps that build prompts or documents embed the gathered text by placeholder instead of describing it again.",
].join("\n");

const FOR_EACH = [
  "## Processing a list (forEach)",
  'Capture the list first (page_text with one item per line, or structured_extract with format "json" for an array), then give the next phase forEach {"itemsFrom":"<storageKey>","as":"item","mode":"lines"|"json"}.',
  'Its steps use {{item}} or {{item.field}}; cap the iterations with "max". An empty list runs the phase zero times. Do not nest forEach phases.',
].join("\n");

/** The base prompt for a goal, its research notes and where the mission runs. */
export function buildPlannerBasePrompt(goal: string, research: string, scope: PlanScope): string {
  return [
    `Based on the following research, create a multi-window mission plan for the goal: "${goal}"`,
    "",
    "Research:",
    research,
    "",
    scope === "environment" ? WORKSPACE_TARGET : HOST_TARGET,
    "",
    NAVIGATE_RULE,
    "",
    scope === "environment" ? WORKSPACE_ACTION_LIST : HOST_ACTION_LIST,
    "",
    DIALOGS,
    "",
    ACTION_PARAM_CONTRACT,
    "",
    CROSS_PHASE,
    "",
    CAPTURE_METHODS,
    "",
    FOR_EACH,
  ].join("\n");
}
