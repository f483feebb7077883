// The bridge's methods as agents see them: name, tier, the Model Context Protocol tool, title,
// description and the params schema. Which methods may block past the bridge's default wait is
// kept here too but never sent: a caller of such a method sends the longer wait header.

import type { AgentTier } from "./agentSessions";

export type JsonSchema = Record<string, unknown>;

export interface AgentBridgeMethod {
  method: string;
  tier: AgentTier;
  /** The tool name in the Model Context Protocol, or null for methods that are not tools. */
  mcpTool: string | null;
  title: string;
  description: string;
  params: JsonSchema;
  /** May block longer than the bridge's default wait of 30 s. */
  longRunning?: true;
}

export const EVENT_TOPICS = ["engine_state", "approval_needed", "run_complete", "agent_approval"] as const;

const text = (): JsonSchema => ({ type: "string" });
const number = (): JsonSchema => ({ type: "number" });
const integer = (minimum: number, maximum: number, defaultValue: number): JsonSchema => ({
  type: "integer",
  minimum,
  maximum,
  default: defaultValue,
});

const WINDOW_PARAMS = {
  window: {
    type: "string",
    description:
      "Target window id from desktop_windows (`native_<hwnd>`) or a bare hwnd number. Prefer this once you know it.",
  },
  windowTitle: {
    type: "string",
    description:
      'Case-insensitive substring of the window title (e.g. "Gmail", "Notepad"). Resolved against the live window list; an ambiguous match returns window_ambiguous with candidates.',
  },
};

const PLAN_PARAM: JsonSchema = {
  type: ["object", "string"],
  description: "A MultiWindowMissionPlan (object or JSON text).",
};

const RUN_WAIT_PARAMS = {
  wait: { type: "boolean", default: false },
  timeoutMs: integer(1000, 900000, 300000),
  queue: { type: "boolean", default: false },
};

function schema(properties: Record<string, unknown>, required: string[] = []): JsonSchema {
  return { type: "object", properties, ...(required.length ? { required } : {}) };
}

export const AGENT_BRIDGE_METHODS: readonly AgentBridgeMethod[] = [
  {
    method: "hello",
    tier: "observe",
    mcpTool: null,
    title: "Hello",
    description:
      "Introduce the agent and negotiate. Returns the tier the USER granted this agent name, the API version and the capability list. Requesting a higher tier than granted asks the user in-app; it never upgrades silently.",
    params: schema({ requestedTier: { type: "string", enum: ["observe", "act", "autonomous"] }, agentVersion: text() }),
  },
  {
    method: "capabilities",
    tier: "observe",
    mcpTool: null,
    title: "Capabilities",
    description: "List every bridge method with its required tier and whether this agent may call it.",
    params: schema({}),
  },
  {
    method: "state.get",
    tier: "observe",
    mcpTool: "halyx_state",
    title: "Halyx state",
    description:
      "Snapshot of Halyx: engine status (idle/running/paused/approval_needed/completed/failed), current plan/phase/step, tracked control sessions, mission-queue depth, and connected agents. Call this first to see whether Halyx is busy.",
    params: schema({}),
  },
  {
    method: "windows.list",
    tier: "observe",
    mcpTool: "desktop_windows",
    title: "List windows",
    description:
      "List visible top-level desktop windows (topmost first): id (`native_<hwnd>`), title, process, bounds, z-order, and whether Halyx tracks a control session on it. Open dialogs (Save As, Open, message boxes) are included with isDialog=true and the ownerId of the window they block — act on the dialog, not its owner. Use the id with every other desktop_* tool.",
    params: schema({ filter: text() }),
  },
  {
    method: "element.find",
    tier: "observe",
    mcpTool: "desktop_find_element",
    title: "Find UI element",
    description:
      "Semantic lookup of a control by its visible/accessible name in a window via Windows UI Automation (no clicking). Returns found, matchedName, screen point, bounds, enabled and a match score. Use it to confirm a control exists before clicking it.",
    params: schema({ ...WINDOW_PARAMS, query: text(), controlType: text() }, ["query"]),
  },
  {
    method: "window.screenshot",
    tier: "observe",
    mcpTool: "desktop_screenshot",
    title: "Screenshot window",
    description:
      "Capture a PNG of one window (base64). Read-only: no focus change, no input. Use it to see the current state when UIA names are not enough.",
    params: schema({ ...WINDOW_PARAMS, maxWidth: integer(200, 4000, 1400) }),
  },
  {
    method: "skills.list",
    tier: "observe",
    mcpTool: "skill_list",
    title: "List skills",
    description:
      "List saved Halyx skills (verified, parameterized, replayable automations): id, name, description, parameters (id, label, required, default), run stats and deterministic-execution rate. Prefer running a skill over driving clicks yourself when one fits.",
    params: schema({ query: text() }),
  },
  {
    method: "skill.get",
    tier: "observe",
    mcpTool: "skill_get",
    title: "Get skill",
    description:
      "Full detail of one skill: parameters, phases and steps (action + key params), stats, verification policy.",
    params: schema({ id: text() }, ["id"]),
  },
  {
    method: "run.status",
    tier: "observe",
    mcpTool: "run_status",
    title: "Run status",
    description:
      "Status of the current/most recent engine run: status, planId, goal, phase/step position, what approval is pending (and whether an agent may approve it), recent log lines, and step verdict counts.",
    params: schema({ logLines: integer(0, 200, 15) }),
  },
  {
    method: "run.wait",
    tier: "observe",
    mcpTool: "run_wait",
    title: "Wait for run",
    description:
      "Block until the engine reaches a condition: `terminal` (completed/failed), `approval` (paused for a human), `settled` (either), or `change` (any status change). Returns the run status. Use instead of polling.",
    params: schema({
      planId: text(),
      until: { type: "string", enum: ["terminal", "approval", "settled", "change"], default: "settled" },
      timeoutMs: integer(1000, 900000, 120000),
    }),
    longRunning: true,
  },
  {
    method: "runs.list",
    tier: "observe",
    mcpTool: "runs_list",
    title: "Recent runs",
    description:
      "Recent finished runs from the action journal (newest first): runId, planId, goal, outcome, step/failed/repaired counts, consequential steps, navigations, and who started it (app or agent).",
    params: schema({ limit: integer(1, 50, 10) }),
  },
  {
    method: "runs.show",
    tier: "observe",
    mcpTool: "runs_show",
    title: "Run detail",
    description:
      "One run in detail: journal events (what changed), verification verdict rollup (pass/fail/inconclusive), capture stats, and artifact file paths.",
    params: schema({ runId: text(), planId: text() }),
  },
  {
    method: "vault.list",
    tier: "observe",
    mcpTool: "vault_list",
    title: "List Data Vault",
    description:
      "Keys in the Halyx Data Vault (values captured by earlier runs and reusable as {{vault.<key>}} in plans): key, value preview, capture kind, updated time, source plan.",
    params: schema({}),
  },
  {
    method: "vault.get",
    tier: "observe",
    mcpTool: "vault_get",
    title: "Get vault value",
    description: "Full value + provenance + short history of one Data Vault key.",
    params: schema({ key: text() }, ["key"]),
  },
  {
    method: "artifacts.list",
    tier: "observe",
    mcpTool: "artifacts_list",
    title: "List artifacts",
    description:
      "Deliverable files a run saved (save_artifact): name, type, size and ABSOLUTE file path you can read directly. Omit planId for the most recent 50 across runs.",
    params: schema({ planId: text() }),
  },
  {
    method: "plan.validate",
    tier: "observe",
    mcpTool: "plan_validate",
    title: "Validate plan",
    description:
      "Normalize and validate a MultiWindowMissionPlan JSON without running it: parameter issues per step, and which steps the consequential-action classifier flags (those will need human approval when run).",
    params: schema({ plan: PLAN_PARAM }, ["plan"]),
  },
  {
    method: "agents.list",
    tier: "observe",
    mcpTool: "agents_list",
    title: "Connected agents",
    description:
      "Agents that have used the bridge this session: name, granted tier, last seen, per-agent counters, and recent activity.",
    params: schema({}),
  },
  {
    method: "events.poll",
    tier: "observe",
    mcpTool: "events_poll",
    title: "Poll events",
    description:
      "Long-poll Halyx events after sequence `since`: engine_state (status transitions), run_complete, approval_needed, agent_approval. Returns immediately when events exist, else waits up to timeoutMs. Pass back the returned `next` as `since`.",
    params: schema({
      since: { type: "integer", minimum: 0, default: 0 },
      topics: { type: "array", items: { type: "string", enum: [...EVENT_TOPICS] } },
      timeoutMs: integer(0, 120000, 25000),
    }),
    longRunning: true,
  },
  {
    method: "action.focus",
    tier: "act",
    mcpTool: "desktop_focus",
    title: "Focus window",
    description: "Bring a window to the foreground (reliable even while Halyx holds focus).",
    params: schema({ ...WINDOW_PARAMS }),
  },
  {
    method: "action.click",
    tier: "act",
    mcpTool: "desktop_click",
    title: "Click",
    description:
      'Click in a window. PREFER `target` (the control\'s visible name, e.g. "Compose button"): Halyx resolves it with UI Automation and fails with element_not_found rather than clicking blindly. Coordinates: relX/relY (relative to the window) or screenX/screenY. Clicks that would send, submit, delete, pay, publish or sign out pause for the human to approve in Halyx (pending until approved; approval_denied / approval_timeout otherwise).',
    params: schema({
      ...WINDOW_PARAMS,
      target: text(),
      controlType: text(),
      relX: number(),
      relY: number(),
      screenX: number(),
      screenY: number(),
      button: { type: "string", enum: ["left", "right", "middle"], default: "left" },
      allowFallback: { type: "boolean", default: false },
    }),
    longRunning: true,
  },
  {
    method: "action.type",
    tier: "act",
    mcpTool: "desktop_type",
    title: "Type text",
    description:
      'Type Unicode text into a window. With `target`, Halyx first clicks the named field (e.g. "To", "Subject", "Search") so the text lands there. Typed text is never logged (only its length).',
    params: schema({ ...WINDOW_PARAMS, text: text(), target: text() }, ["text"]),
  },
  {
    method: "action.keys",
    tier: "act",
    mcpTool: "desktop_keys",
    title: "Press keys",
    description:
      'Press a key or chord in a window, e.g. ["ctrl","s"], ["enter"], ["alt","tab"], ["ctrl","shift","n"]. Send/delete chords (Ctrl+Enter, Alt+S, Shift+Delete) require human approval.',
    params: schema({ ...WINDOW_PARAMS, keys: { type: "array", items: { type: "string" } } }, ["keys"]),
    longRunning: true,
  },
  {
    method: "action.scroll",
    tier: "act",
    mcpTool: "desktop_scroll",
    title: "Scroll",
    description:
      "Scroll the window under its centre. Negative delta scrolls down, positive up (wheel notches, e.g. -5).",
    params: schema({ ...WINDOW_PARAMS, delta: number() }, ["delta"]),
  },
  {
    method: "action.navigate",
    tier: "act",
    mcpTool: "desktop_navigate",
    title: "Navigate browser",
    description:
      "Navigate a browser window to a URL (focus → address bar → URL → Enter; uses CDP when enabled). Logout/checkout URLs require human approval.",
    params: schema({ ...WINDOW_PARAMS, url: text() }, ["url"]),
    longRunning: true,
  },
  {
    method: "action.wait_for",
    tier: "act",
    mcpTool: "desktop_wait_for",
    title: "Wait for",
    description:
      "Poll until a condition holds: a window whose title contains `titleContains` exists, and/or a control named `target` exists in the window. Returns met=true/false and the elapsed time.",
    params: schema({
      ...WINDOW_PARAMS,
      titleContains: text(),
      target: text(),
      controlType: text(),
      timeoutMs: integer(250, 120000, 10000),
    }),
    longRunning: true,
  },
  {
    method: "window.read",
    tier: "act",
    mcpTool: "desktop_read_window",
    title: "Read window text",
    description:
      "Read the full text of a window/page (focus → Ctrl+A → Ctrl+C → clipboard; CDP innerText when enabled). ACT tier because it moves focus, changes the selection and overwrites the clipboard. Returns text and how it was captured.",
    params: schema({ ...WINDOW_PARAMS, maxChars: integer(100, 200000, 50000) }),
    longRunning: true,
  },
  {
    method: "skill.run",
    tier: "act",
    mcpTool: "skill_run",
    title: "Run skill",
    description:
      "Run a saved skill with parameters. Deterministic replay with verification and self-repair. Missing required parameters fail with invalid_params listing them. Skills containing consequential steps need one human approval before they start. With wait=true returns outcome, verdict counts, failed steps and artifacts.",
    params: schema({
      id: text(),
      skillId: text(),
      name: text(),
      params: { type: "object", additionalProperties: { type: "string" } },
      ...RUN_WAIT_PARAMS,
    }),
    longRunning: true,
  },
  {
    method: "plan.run",
    tier: "act",
    mcpTool: "plan_run",
    title: "Run plan",
    description:
      "Validate and run a MultiWindowMissionPlan (phases → steps with actions focus|navigate|wait|wait_for|click|type|keys|scroll|save_artifact). Invalid plans fail with plan_invalid and the issues. Consequential steps need one human approval before the run starts.",
    params: schema({ plan: PLAN_PARAM, ...RUN_WAIT_PARAMS }, ["plan"]),
    longRunning: true,
  },
  {
    method: "plan.compile",
    tier: "act",
    mcpTool: "plan_compile",
    title: "Compile plan from goal",
    description:
      "Turn a natural-language goal into a MultiWindowMissionPlan using the user's configured planning model (spends the user's LLM tokens; capped per agent per day). Returns the plan JSON WITHOUT running it — inspect/edit, then plan_run.",
    params: schema({ goal: text(), environment: text() }, ["goal"]),
    longRunning: true,
  },
  {
    method: "environments.list",
    tier: "observe",
    mcpTool: "workspaces_list",
    title: "List Private Workspaces",
    description:
      "List the user's Private Workspaces (isolated browser profiles a mission can run in without touching the desktop): id, name, state (created/ready/stopped/…), live page count and primary page title. Creating or deleting workspaces is user-only.",
    params: schema({}),
  },
  {
    method: "environment.start",
    tier: "act",
    mcpTool: "workspace_start",
    title: "Start Private Workspace",
    description:
      "Start (or confirm running) a Private Workspace by id or exact name. Idempotent. Returns its state and pages. Needed before a plan that targets it runs; plan_compile with environment does this for you.",
    params: schema({ environment: text() }, ["environment"]),
    longRunning: true,
  },
  {
    method: "approval.wait",
    tier: "act",
    mcpTool: "approval_wait",
    title: "Wait for approval",
    description:
      "A gated call that returned pending_approval keeps waiting for the human in Halyx. Pass its approvalId to get the final result: the action/run result once approved, approval_denied, approval_timeout, or pending_approval again if the human still has not decided.",
    params: schema({ approvalId: text(), timeoutMs: integer(1000, 600000, 60000) }, ["approvalId"]),
    longRunning: true,
  },
  {
    method: "run.control",
    tier: "act",
    mcpTool: "run_control",
    title: "Control run",
    description:
      "Control the current engine run: stop | pause | resume | retry (failed step) | skip_step (failed step) | skip_phase | approve. `approve` is only accepted from an autonomous-tier agent, and never for a phase containing consequential steps, a Host Bridge request, or a dialog — those stay human-only (approval_required_in_app).",
    params: schema(
      {
        op: { type: "string", enum: ["stop", "pause", "resume", "retry", "skip_step", "skip_phase", "approve"] },
      },
      ["op"],
    ),
  },
];

/** The method list of `capabilities`: every method with whether this tier may call it; never the long-running flag. */
export function capabilityList(tier: AgentTier, tierRank: (tier: string) => number) {
  return AGENT_BRIDGE_METHODS.map(({ method, mcpTool, tier: required, title, description, params }) => ({
    method,
    mcpTool,
    tier: required,
    title,
    description,
    params,
    allowed: tierRank(tier) >= tierRank(required),
  }));
}
