// The self-healer of one replay: while installed it is the engine's only repair handler, asks the
// vision model where a drifted click's target went (at most a few times per replay), and after the
// replay's own run keeps the corrections the run confirmed. It belongs to the replay plan's id: a
// stop or another plan uninstalls it, restoring the handler that was there before.

import type { ReplayEngine } from "./replayEngine";
import type { GenerateOptions, LlmTask } from "../models/llmService";
import type { RunTrace } from "../plan/run";
import type { RepairAnswer, RepairHandler, RepairRequest } from "../plan/verdicts";
import {
  buildHealPrompt,
  DEFAULT_MAX_HEALS,
  MACRO_HEAL_SCHEMA,
  macroStepSeq,
  markVerifiedHeals,
  readHealReply,
  type MacroHeal,
  type MacroHealResult,
} from "./macroHeal";
import type { MacroRecording } from "./macroRecording";
import { planWatch } from "./replayPlanWatch";

export interface MacroSelfHealerDeps {
  engine: Pick<ReplayEngine, "getRepairHandler" | "setRepairHandler" | "subscribe" | "subscribeRunComplete">;
  llm: { generateContent(prompt: string, task: LlmTask, options: GenerateOptions): Promise<string> };
  usage: { measureLlmTokens<T>(work: () => Promise<T>): Promise<{ result: T; tokens: number }> };
  /** A PNG frame of one window as Base64, or null. */
  windowFrame(windowId: string): Promise<string | null>;
}

export interface HealInstallOptions {
  enabled: boolean;
  maxHeals?: number;
  /** The replay plan's id: only its run's completion counts. */
  planId: string;
}

export interface HealInstallation {
  uninstall(): void;
  /** The heal result once the replay's run completed or the healer was uninstalled. */
  done: Promise<MacroHealResult | null>;
}

const HEALABLE_ACTIONS = new Set(["click", "type"]);

/** One replay's state: the recording, the budget and the heals offered so far. */
export class HealSession {
  heals: MacroHeal[] = [];
  private left: number;

  constructor(
    readonly recording: MacroRecording,
    maxHeals: number | undefined,
  ) {
    this.left = typeof maxHeals === "number" && maxHeals > 0 ? maxHeals : DEFAULT_MAX_HEALS;
  }

  hasBudget(): boolean {
    return this.left > 0;
  }

  spend(heal: MacroHeal): void {
    this.left -= 1;
    this.heals.push(heal);
  }
}

export class MacroSelfHealer {
  private lastResult: MacroHealResult | null = null;

  constructor(private readonly deps: MacroSelfHealerDeps) {}

  getLastHealResult = (): MacroHealResult | null => this.lastResult;

  clearLastHealResult(): void {
    this.lastResult = null;
  }

  installForReplay(recording: MacroRecording, options: HealInstallOptions): HealInstallation {
    if (!options.enabled) return { uninstall: () => undefined, done: Promise.resolve(null) };
    const { engine } = this.deps;
    const session = new HealSession(recording, options.maxHeals);
    const previous = engine.getRepairHandler();
    const handler: RepairHandler = (request) => this.healStep(session, request);
    let closeScope: () => void = () => undefined;
    const scope = this.deps.usage
      .measureLlmTokens(() => new Promise<void>((resolve) => (closeScope = resolve)))
      .catch(() => ({ tokens: 0 }));
    engine.setRepairHandler(handler);

    let finished = false;
    let settle: (result: MacroHealResult | null) => void = () => undefined;
    const done = new Promise<MacroHealResult | null>((resolve) => (settle = resolve));
    const unsubscribes: (() => void)[] = [];
    const finish = (trace: RunTrace | null) => {
      if (finished) return;
      finished = true;
      for (const unsubscribe of unsubscribes.splice(0)) unsubscribe();
      if (engine.getRepairHandler() === handler) engine.setRepairHandler(previous);
      closeScope();
      void scope.then(({ tokens }) => {
        const verified = trace
          ? markVerifiedHeals(session.heals, trace, recording).filter((heal) => heal.verified)
          : [];
        this.lastResult = verified.length > 0 ? { recordingId: recording.recordingId, heals: verified, tokens } : null;
        settle(this.lastResult);
      });
    };
    unsubscribes.push(
      engine.subscribeRunComplete((trace) => {
        if (trace.planId === options.planId) finish(trace);
      }),
    );
    unsubscribes.push(engine.subscribe(planWatch(options.planId, () => finish(null))));
    if (finished) for (const unsubscribe of unsubscribes.splice(0)) unsubscribe();
    return { uninstall: () => finish(null), done };
  }

  /** The engine's repair call for a failed step of the replay; null leaves it to the failure policy. */
  async healStep(session: HealSession, request: RepairRequest): Promise<RepairAnswer | null> {
    try {
      if (!session.hasBudget()) return null;
      const seq = macroStepSeq(request.step.id);
      const recorded = seq === null ? undefined : session.recording.steps.find((step) => step.seq === seq);
      if (!recorded || (!HEALABLE_ACTIONS.has(recorded.action) && !recorded.elementAnchor)) return null;
      // Only the step's own window: fractions of another window's picture would click the wrong place.
      const windowId = request.step.params.windowId;
      if (typeof windowId !== "string" || windowId === "") return null;
      const frame = await this.deps.windowFrame(windowId).catch(() => null);
      if (!frame) return null;
      const prompt = buildHealPrompt({
        step: recorded,
        failureReason: request.failureReason,
        message: request.lastMessage,
      });
      const reply = await this.deps.llm.generateContent(prompt, "vision", {
        schema: MACRO_HEAL_SCHEMA,
        imageBase64: frame,
      });
      const correction = readHealReply(reply, recorded.elementAnchor, request.step.id);
      if (!correction || !session.hasBudget()) return null;
      const failed = request.step.params;
      const before = {
        relX: typeof failed.relX === "number" ? failed.relX : recorded.params.relX,
        relY: typeof failed.relY === "number" ? failed.relY : recorded.params.relY,
        ...(recorded.elementAnchor ? { elementAnchor: structuredClone(recorded.elementAnchor) } : {}),
      };
      session.spend({ stepId: request.step.id, seq: recorded.seq, before, ...correction, verified: false });
      const { relX, relY, elementAnchor } = correction.after;
      const repairedParams = {
        ...(relX !== undefined ? { relX } : {}),
        ...(relY !== undefined ? { relY } : {}),
        ...(elementAnchor ? { elementAnchor: { ...elementAnchor } } : {}),
      };
      return { repairedParams, note: correction.note };
    } catch {
      return null;
    }
  }
}
