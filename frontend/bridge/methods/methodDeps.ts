// What the bridge's methods need from the rest of the app, as ports. The composition hands the
// real services in; tests hand fakes. Nothing here reaches past these members.

import type { Actor } from "../../desktop/dispatchGate";
import type { Bounds } from "../../desktop/windowRegistry";
import type { WorkflowEngineApi } from "../../missions/engine/engineApi";
import type { WorkspaceArtifact } from "../../missions/artifacts/workspaceArtifactService";
import type { JournalEntry } from "../../missions/records/journalFold";
import type { VaultEntry } from "../../missions/records/dataVaultService";
import type { VerdictRollup } from "../../missions/records/verdictLogService";
import type { Skill } from "../../missions/skills/skillTypes";
import type { ExecutionTarget, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { AgentTier } from "../agentSessions";

/** One live top-level window or open dialog, topmost first in a listing. */
export interface BridgeWindow {
  id: string;
  hwnd: number | null;
  title: string;
  process: string;
  bounds: Bounds;
  zIndex: number;
  /** A control session follows this window. */
  tracked: boolean;
  isDialog?: true;
  ownerId?: string | null;
}

/** The element under a screen point, as far as the classifier needs it. */
export interface ElementUnderPoint {
  name?: string;
  automationId?: string;
  controlType?: string;
}

/** What the element search by text answers; `found` false (or null) when nothing matched. */
export type ElementSearchResult = Record<string, unknown> & {
  found?: boolean;
  matchedName?: string | null;
  screenX?: number;
  screenY?: number;
  method?: string;
  score?: number;
};

export interface DesktopActionResult {
  success: boolean;
  message?: string;
  failureReason?: string;
  meta?: Record<string, unknown>;
}

export interface TrackedControlSession {
  id: string;
  targetWindowId: string;
  title: string;
  process: string;
  state: string;
  actionCount: number;
}

export interface BridgeDesktop {
  /** Refreshes the native windows and the open dialogs, then lists them topmost first. */
  listWindows(): Promise<BridgeWindow[]>;
  findElement(hwnd: number, query: string, controlTypeHint: string | null): Promise<ElementSearchResult | null>;
  elementAt(screenX: number, screenY: number): Promise<ElementUnderPoint | null>;
  /** Raises the window and reads the control holding its keyboard focus; null when unreadable. */
  focusedElement(windowId: string): Promise<ElementUnderPoint | null>;
  /** Raises the window and reads what a click with these params would press; null when it presses nothing. */
  elementUnderClick(
    windowId: string,
    params: Record<string, unknown>,
  ): Promise<{ point: { x: number; y: number }; element: ElementUnderPoint | null } | null>;
  /** The window's picture as base64 PNG (no data-URL head). */
  screenshot(hwnd: number, maxWidth: number): Promise<string>;
  /** Raises the window, so the element under a point is the one a click will reach. */
  focusWindow(windowId: string): Promise<void>;
  /** Runs one desktop action on a window, opening its control session first when needed. */
  executeAction(action: string, params: Record<string, unknown>, actor: Actor): Promise<DesktopActionResult>;
  /** The page text of a browser window reachable over the DevTools protocol; null otherwise. */
  pageText(window: BridgeWindow): Promise<string | null>;
  readClipboardText(): Promise<string>;
  trackedSessions(): TrackedControlSession[];
}

export interface BridgeSkills {
  list(): Skill[];
  get(id: string): Skill | undefined;
  /** The skill's plan with the values bound (a fresh plan id). */
  bind(skill: Skill, values: Record<string, string>): MultiWindowMissionPlan;
  /** Starts the replay with a repair handler; answers the bound plan's id, told to `beforeStart` first. */
  run(skill: Skill, values: Record<string, string>, beforeStart: (planId: string) => void): Promise<string>;
}

export interface BridgePlans {
  compile(goal: string, executionTarget: ExecutionTarget): Promise<MultiWindowMissionPlan>;
  recordInHistory(plan: MultiWindowMissionPlan): void;
}

export interface BridgeQueue {
  /** Queues the agent's plan; its run is that agent's run. */
  enqueuePlan(plan: MultiWindowMissionPlan, agentName: string): { id: string };
  /** Queues the agent's skill; its run is that agent's run. */
  enqueueSkill(skillId: string, label: string, values: Record<string, string>, agentName: string): { id: string };
  start(): void;
  pendingCount(): number;
}

export interface WorkspaceBrief {
  id: string;
  name: string;
  state: string;
  tier: string;
  pages: number;
  primary: string | null;
}

export interface BridgeWorkspaces {
  list(): WorkspaceBrief[];
  /** Starts the workspace unless it runs; answers it afterwards. */
  ensureStarted(id: string): Promise<WorkspaceBrief>;
}

export type BridgeEngine = Pick<
  WorkflowEngineApi,
  | "getState"
  | "loadPlanAndStart"
  | "start"
  | "stop"
  | "pause"
  | "approve"
  | "retryFailedStep"
  | "skipFailedStepAndContinue"
  | "skipCurrentPhase"
>;

export interface AgentBridgeMethodDeps {
  /** Writes the grant for an agent key into the bridge settings. */
  writeGrant(key: string, tier: AgentTier): Promise<void> | void;
  desktop: BridgeDesktop;
  engine: BridgeEngine;
  skills: BridgeSkills;
  plans: BridgePlans;
  queue: BridgeQueue;
  journal: { list(): JournalEntry[] };
  verdicts: { rollup(runId: string): VerdictRollup };
  artifacts: { forPlan(planId: string): WorkspaceArtifact[]; all(): WorkspaceArtifact[] };
  vault: { list(): VaultEntry[]; get(key: string): VaultEntry | undefined };
  /** Absent in builds without Private Workspaces. */
  workspaces?: BridgeWorkspaces;
}
