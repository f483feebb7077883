// The real start-up hooks and frame services of the app. A service adds itself here when it
// lands; until then its wiring slot is skipped and its view shows a placeholder.

import type { ApprovalEngine, ApprovalState } from "./autoApprove";
import type { WiringHooks } from "./startupWiring";

export const appWiring: WiringHooks = {};

export interface EngineLike extends ApprovalEngine {
  getState(): ApprovalState & { logs?: string[] };
  subscribe(listener: (state: ApprovalState & { logs?: string[] }) => void): () => void;
}

export interface SchedulerLike {
  reconcileMissedRuns(): Promise<unknown> | unknown;
  tick(): Promise<unknown> | unknown;
}

export interface FrameServices {
  engine?: EngineLike;
  isAgentRun?: () => boolean;
  scheduler?: SchedulerLike;
}

export const frameServices: FrameServices = {};
