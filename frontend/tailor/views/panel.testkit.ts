// Fakes the Tailor panel's tests share: the real import service over memory fakes, a list of
// candidates that acts like the candidate service, and timers fired by hand.

import { vi } from "vitest";
import { ListenerSet } from "../../common/listenerSet";
import { manualTimers } from "../../testing/manualTimers";
import type { MissionCandidate } from "../candidates/candidateTypes";
import { importKit } from "../import/import.testkit";
import type { AnalysisProgress, AnalyzeOptions, CancelToken, ProgressListener } from "../analysis/analysisTypes";
import type { SynthesisEstimate } from "../synthesis/estimate";
import type { CandidateActionPorts } from "./candidateActions";
import type { PanelCandidates, TailorPanelServices } from "./tailorPanelServices";

export function candidate(id: string, patch: Partial<MissionCandidate> = {}): MissionCandidate {
  return {
    id,
    title: `Candidate ${id}`,
    goalText: `Do ${id}`,
    rationale: `Because ${id}`,
    evidence: [],
    surfaces: [],
    readiness: "ready_to_walk",
    confidence: "medium",
    automatability: 0.5,
    sourcing: "primary",
    evidenceStepRatio: 1,
    createdAt: 1000,
    generatedFrom: { corpusHash: "c", orgVersion: 1 },
    version: 1,
    ...patch,
  };
}

export function fakeCandidates(initial: MissionCandidate[] = []) {
  let list: readonly MissionCandidate[] = initial;
  const listeners = new ListenerSet<readonly MissionCandidate[]>();
  const set = (next: readonly MissionCandidate[]) => {
    list = next;
    listeners.notify(list);
  };
  const patch = (id: string, change: Partial<MissionCandidate>) =>
    set(list.map((item) => (item.id === id ? { ...item, ...change } : item)));
  const fake = {
    ensureLoaded: async () => undefined,
    list: () => list,
    subscribe: listeners.subscribe,
    dismiss: vi.fn((id: string) => patch(id, { readiness: "dismissed" })),
    restore: vi.fn((id: string) => patch(id, { readiness: "ready_to_walk" })),
    editGoalText: vi.fn((id: string, goalText: string) => patch(id, { goalText, userEdited: true })),
    promotionGate: vi.fn((id: string, planValid: boolean) =>
      list.some((item) => item.id === id) ? { ok: planValid, reasons: planValid ? [] : ["no valid plan yet"] } : null,
    ),
    bindSurface: vi.fn(),
    get: (id: string) => list.find((item) => item.id === id),
    update: vi.fn((id: string, change: (item: MissionCandidate) => MissionCandidate) =>
      set(list.map((item) => (item.id === id ? change(structuredClone(item)) : item))),
    ),
    markPromoted: vi.fn((id: string, kind: NonNullable<MissionCandidate["promotedAs"]>) =>
      patch(id, { readiness: "promoted", promotedAs: kind }),
    ),
    set,
  } satisfies PanelCandidates & Record<string, unknown>;
  return fake;
}

export const ESTIMATE: SynthesisEstimate = {
  documents: 12,
  chars: 40_000,
  chunks: 30,
  calls: 30,
  estimatedTokens: 45_000,
  provider: null,
  model: "Local model",
  isLocalModel: true,
  localOnlyExcluded: 0,
  alreadyMapped: 4,
  overBudget: false,
  budgetTokens: 200_000,
};

/** An analysis whose run reports one step and waits until `finish` is called. */
function fakeAnalysis() {
  let finish = () => undefined as void;
  const fake = {
    estimate: vi.fn(async () => fake.next),
    next: ESTIMATE,
    analyze: vi.fn(async (_options: AnalyzeOptions, onProgress?: ProgressListener, cancel?: CancelToken) => {
      const progress: AnalysisProgress = {
        phase: "map",
        done: 1,
        total: 3,
        tokens: 100,
        failures: [{ document: "broken.pdf", error: "unreadable" }],
        findings: ["Month-end close · 4 steps"],
        found: { processes: 1, entities: 0, contradictions: 0, candidates: 0, newProcesses: 1 },
        current: "handbook.md",
      };
      onProgress?.(progress);
      await new Promise<void>((resolve) => (finish = resolve));
      return { ...progress, phase: cancel?.cancelled ? "cancelled" : "done", note: "1 process found" } as const;
    }),
    finish: () => finish(),
  };
  return fake;
}

export function panelKit(
  options: { candidates?: MissionCandidate[]; shell?: boolean; actions?: CandidateActionPorts } = {},
) {
  const kit = importKit();
  kit.service.init();
  const candidates = fakeCandidates(options.candidates);
  const timers = manualTimers();
  const stored = new Map<string, string>();
  const storage = {
    getItem: (key: string) => stored.get(key) ?? null,
    setItem: (key: string, value: string) => void stored.set(key, value),
  } as unknown as Storage;
  const synthesizeNow = vi.fn(async () => ({
    processes: 2,
    entities: 5,
    contradictions: 0,
    candidates: 1,
    newProcesses: [],
  }));
  const analysis = fakeAnalysis();
  const services: TailorPanelServices = {
    orgModel: kit.orgModel,
    imports: kit.service,
    candidates,
    loadAnalysis: async () => ({ ...analysis, synthesizeNow, isRunning: () => false }),
    storage: () => storage,
    isShell: () => options.shell ?? true,
    timers,
    files: kit.native,
    ...(options.actions && { actions: options.actions }),
  };
  return { ...kit, services, candidates, timers, stored, synthesizeNow, analysis };
}
