// Fakes shared by the compiler's tests: a scripted model and context sources with nothing in them.

import type { DesktopStateSnapshot } from "../missions/compiler/desktopStatePrompt";
import {
  type PlanContextSources,
  emptyPlannerVault,
  noPlannerWorkspaces,
} from "../missions/compiler/planContextCollector";
import type { CompilerModel } from "../missions/compiler/missionPlanCompiler";

export interface ModelCall {
  prompt: string;
  task: "planning" | "reasoning";
  options?: { schema?: unknown; useSearch?: boolean };
}

export type ScriptedReply = string | Error;

/** Answers each task's calls from its own queue (the last reply repeats) and records every call. */
export function scriptedModel(
  replies: { reasoning?: ScriptedReply[]; planning?: ScriptedReply[] },
  models: { planning?: string; reasoning?: string } = {},
): CompilerModel & { calls: ModelCall[] } {
  const queues = {
    reasoning: [...(replies.reasoning ?? ["- open the report"])],
    planning: [...(replies.planning ?? [])],
  };
  const calls: ModelCall[] = [];
  return {
    calls,
    resolveModelForTask: (task) => models[task] ?? `compat/${task}`,
    async generateContent(prompt, task, options) {
      calls.push({ prompt, task, ...(options === undefined ? {} : { options }) });
      const queue = queues[task];
      const reply = queue.length > 1 ? queue.shift() : queue[0];
      if (reply === undefined) throw new Error(`no scripted ${task} reply`);
      if (reply instanceof Error) throw reply;
      return reply;
    },
  };
}

export const emptySnapshot: DesktopStateSnapshot = { sessions: {}, zOrder: [], groups: {} };

export function contextSources(overrides: Partial<PlanContextSources> = {}): PlanContextSources {
  return {
    settings: () => ({}),
    desktopSnapshot: () => emptySnapshot,
    worldMatrix: () => "",
    orgModel: { orgMatrix: async () => "", processCount: () => 0 },
    learnedWorkflows: () => [],
    vault: emptyPlannerVault,
    externalTools: () => [],
    workspaces: noPlannerWorkspaces,
    now: () => 1_700_000_000_000,
    ...overrides,
  };
}
