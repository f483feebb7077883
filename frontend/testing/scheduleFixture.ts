// A scheduler over a fake engine, in-memory storage and recorded logs and notices.

import { vi } from "vitest";
import { fakeEngine } from "./fakeWorkflowEngine";
import type { MultiWindowMissionPlan } from "../plan/planTypes";
import type { RunTrace } from "../plan/run";
import { ScheduledMissionService } from "../missions/schedule/scheduledMissionService";
import type { ReadinessPreparation, ScheduleHistoryEntry, ScheduleRuntime } from "../missions/schedule/scheduleRuntime";

export const T0 = new Date(2026, 11, 16, 8, 0).getTime();

export function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    items,
  };
}

export function hostPlan(windowId = "native_65552"): MultiWindowMissionPlan {
  return {
    id: "plan_note",
    goal: "Type hello",
    chatId: "chat_1",
    phases: [
      {
        id: "phase_1",
        label: "Type",
        targetApplication: { type: "window_title", value: "Editor" },
        failurePolicy: "abort",
        steps: [{ id: "step_1", action: "type", params: { windowId, text: "hello" } }],
      },
    ],
  };
}

export function historyEntry(plan = hostPlan()): ScheduleHistoryEntry {
  return { id: "hist_1", savedAt: T0 - 1000, goal: plan.goal, plan };
}

export const ready = (): ReadinessPreparation => ({
  ready: true,
  resolved: [],
  missing: [],
  manifest: { schema_version: 1, captured_at: T0, requirements: [] },
});

export function scheduleFixture(storage = memoryStorage()) {
  let now = T0;
  const fake = fakeEngine();
  fake.engine.loadPlanAndStart.mockImplementation(async (plan: MultiWindowMissionPlan) =>
    fake.set({ plan: structuredClone(plan), status: "running" }),
  );
  const logs: string[] = [];
  const runtime: ScheduleRuntime = {
    clock: { now: () => now },
    storage: () => storage,
    engine: fake.engine,
    log: (level, source, message, detail) =>
      void logs.push(`${level} ${source} ${message}${detail ? ` | ${detail}` : ""}`),
    notify: vi.fn(),
    timeline: vi.fn(),
    timezone: () => "Europe/Berlin",
    buildReadinessManifest: (_plan, at) => ({ schema_version: 1, captured_at: at, requirements: [] }),
    prepareWindows: vi.fn(async () => ready()),
    workspaces: null,
    loadRecording: vi.fn(async () => null),
    upsertMacroPlan: vi.fn((recording, plan) => ({
      id: `hist_${recording.recordingId}`,
      savedAt: now,
      goal: plan.goal,
      plan,
    })),
    enqueueRoutine: vi.fn(() => 0),
    startQueue: vi.fn(),
    evaluateWatch: vi.fn(async () => {}),
    clearWatchState: vi.fn(),
  };
  const service = new ScheduledMissionService(runtime);
  /** Ends the engine's current run with an outcome, as the engine reports it. */
  const finish = (outcome: RunTrace["outcome"], planId = fake.engine.getState().plan?.id ?? "") => {
    if (planId === fake.engine.getState().plan?.id) fake.set({ status: outcome });
    fake.completeRun(traceOf(planId, outcome, now));
  };
  return {
    service,
    runtime,
    fake,
    storage,
    logs,
    finish,
    setNow: (ms: number) => void (now = ms),
  };
}

export function traceOf(planId: string, outcome: RunTrace["outcome"], at: number): RunTrace {
  const captureStats = { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] };
  return { planId, runId: "run_1", startedAt: at, finishedAt: at, outcome, steps: [], captureStats };
}

export const daily = (time = "09:00") => ({ kind: "daily" as const, time_of_day: time, start_at: T0 });
