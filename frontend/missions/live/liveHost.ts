// What the Live Mode algorithms share with the service that holds the session: the borrowed
// services, the per-session memory, and the few ways to change the published session.

import type { StepVerifySpec } from "../../plan/planTypes";
import type { LiveDecision, LiveActionType } from "./liveDecision";
import type { LiveModeDeps } from "./livePorts";
import type { FinalizeReview, LiveMessage, LiveSession, LiveStatus, LiveVerdict } from "./liveTypes";

/** An action decided and checked, waiting for confirmation or about to run. */
export interface LiveAction {
  type: Exclude<LiveActionType, "ask_user">;
  params: Record<string, unknown>;
  windowId: string;
  decision: LiveDecision;
  command: string;
  consequential: boolean;
  category: string;
  reason: string;
  /** The element query a semantic click resolved through. */
  anchor?: Record<string, unknown>;
  /** Set once the user confirmed it. */
  approved?: true;
}

/** Never persisted: gone with the session. */
export interface LiveMemory {
  verifyBySeq: Map<number, StepVerifySpec>;
  verdictBySeq: Map<number, LiveVerdict>;
  approvalSeqs: Set<number>;
  intentBySeq: Map<number, string>;
  alwaysAllowed: Set<string>;
  pendingAction: LiveAction | null;
  actionCounter: number;
  actedWindows: Set<string>;
  lastGuidedAt: number | null;
  pendingReview: FinalizeReview | null;
  /** The recorder's last step number when the session last looked. */
  lastRecorderSeq: number;
  userDrivingUntil: number;
  commandHistory: string[];
}

export function freshMemory(): LiveMemory {
  return {
    verifyBySeq: new Map(),
    verdictBySeq: new Map(),
    approvalSeqs: new Set(),
    intentBySeq: new Map(),
    alwaysAllowed: new Set(),
    pendingAction: null,
    actionCounter: 0,
    actedWindows: new Set(),
    lastGuidedAt: null,
    pendingReview: null,
    lastRecorderSeq: 0,
    userDrivingUntil: 0,
    commandHistory: [],
  };
}

export interface WindowDetails {
  id: string;
  title: string;
  process: string;
  bounds?: { x: number; y: number; width: number; height: number };
}

export interface LiveHost {
  readonly deps: LiveModeDeps;
  readonly memory: LiveMemory;
  /** The open session; the algorithms only run while one exists. */
  session(): LiveSession;
  /** False once the session that started an operation has been stopped or replaced. */
  alive(sessionId: string): boolean;
  post(role: LiveMessage["role"], content: string, extra?: Partial<LiveMessage>): LiveMessage;
  setStatus(status: LiveStatus): void;
  /** Publishes a change made to the session in place. */
  changed(): void;
  newId(prefix: string): string;
  now(): number;
  windowDetails(windowId: string): WindowDetails | undefined;
  /** A world-model timeline event at the primary window's location, skipped when it has none. */
  timeline(type: string, outcome: string, note: string): void;
}
