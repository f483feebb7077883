// Turns a typed goal into a runnable mission plan: a web-searched research brief, one planning
// call against the plan schema over the base prompt and the brain context, a lenient parse, the
// runnability gate, at most one repair of unusable params, and the deterministic capture gathers.
// The compiler never runs a step: shell steps a plan may carry wait for the user in the engine.

import { enrichPlanCaptures } from "../../plan/captureEnrichment";
import { stripEngineOnlyParams } from "../../plan/engineOnlyParams";
import { normalizeMissionPlanShape } from "../../plan/normalizePlan";
import { summarizeParamIssues, validatePlanParams } from "../../plan/paramValidation";
import { assertPlanRunnable, planJsonForPrompt } from "../../plan/planGate";
import { type LlmJsonParser, planReplyValue } from "../../plan/planRepair";
import {
  isPlainObject,
  type ExecutionTarget,
  type MultiWindowMissionPlan,
  type ParamIssue,
} from "../../plan/planTypes";
import type { ScoutIntentMatch } from "../../plan/scoutIntents";
import { freshPlanId } from "../../plan/planId";
import type { CollectOptions, ContextProgress } from "./planContextCollector";
import { buildPlannerBasePrompt } from "./plannerBasePrompt";
import { type PlanScope, planResponseSchema } from "./planResponseSchema";
import { errorText } from "../../common/errorText";

export const RESEARCH_BRIEF_WORDS = 220;
export const RESEARCH_MAX_CHARS = 3500;
const RESEARCH_EXCERPT_CHARS = 8000;

export interface CompileProgressEvent {
  phase: "research" | "inject" | "plan";
  headline: string;
  bullets?: string[];
  excerpt?: string;
}

export type CompileProgress = (event: CompileProgressEvent) => void;

export interface CompileOptions {
  scoutIntents?: readonly ScoutIntentMatch[];
  executionTarget?: ExecutionTarget;
  tailorSourced?: boolean;
}

/** The part of the model service the compiler calls. */
export interface CompilerModel {
  generateContent(
    prompt: string,
    task: "planning" | "reasoning",
    options?: { schema?: unknown; useSearch?: boolean },
  ): Promise<string>;
  resolveModelForTask(task: "planning" | "reasoning"): string;
}

export interface CompilerContext {
  collectForTurn(
    basePrompt: string,
    goal: string,
    progress: ContextProgress,
    scoutIntents: readonly ScoutIntentMatch[],
    options: CollectOptions,
  ): Promise<string>;
}

export interface MissionPlanCompilerDeps {
  model: CompilerModel;
  parseJson: LlmJsonParser;
  context: CompilerContext;
  /** True when a tracked Desktop Control session has a live screen mirror. */
  hasLiveMirror(): boolean;
  now(): number;
  random(): number;
  warn?(message: string): void;
}

/** The trimmed text when it fits in n characters, else its first n−1 characters and "…". */
export function cutText(text: string, n: number): string {
  const trimmed = text.trim();
  return trimmed.length <= n ? trimmed : `${trimmed.slice(0, n - 1)}…`;
}

/** The goal's parts (split at ";", line breaks and a blank-separated "then") as progress lines. */
export function intentBullets(goal: string): string[] {
  const trimmed = goal.trim();
  const parts = trimmed
    .split(/\s+then\s+|;|\r?\n/i)
    .map((part) => part.trim())
    .filter((part) => part !== "");
  const chosen = parts.length >= 2 ? parts.slice(0, 4) : [cutText(trimmed, 160)];
  return chosen.map((part, i) => `Intent ${i + 1}: ${cutText(part, 120)}`);
}

export function researchPrompt(goal: string): string {
  return [
    "You are briefing a UI-automation agent that completes goals by operating apps and web pages directly (navigate, click, type, read what is on screen). It cannot run code, scripts, terminals or package installs, and must not be told to.",
    "",
    `Goal: ${goal}`,
    "",
    `In at most ${RESEARCH_BRIEF_WORDS} words, give: the exact site(s)/URL(s) or app(s) to open; the key on-screen steps in order; where on the page or screen the needed data appears (labels, sections); and the exact data to capture. Plain bullet points, no preamble, no code.`,
  ].join("\n");
}

/** Planning models that drift on a response schema get the schema as prompt text instead. */
export function usesPromptOnlyJson(modelId: string): boolean {
  const id = modelId.toLowerCase();
  return id.includes("gemini-3.1") && id.includes("pro");
}

function repairSuffix(plan: MultiWindowMissionPlan, issues: readonly ParamIssue[]): string {
  return [
    "",
    `The previous plan had ${issues.length} executable steps with unusable params, which cannot run.`,
    "Examples of invalid params: type with only x/y, navigate without url, keys without keys, click at x=0/y=0 without selector/description.",
    "Repair the plan below. Preserve the overall intent, but fill every navigate/type/keys/click/scroll/wait/wait_for/focus params object with runnable fields following the action parameter contract.",
    "Return ONLY the corrected JSON mission plan.",
    "",
    "PARAM_ISSUES:",
    summarizeParamIssues(issues, issues.length),
    "",
    "BROKEN_PLAN_JSON:",
    planJsonForPrompt(plan),
  ].join("\n");
}

export class MissionPlanCompiler {
  constructor(private readonly deps: MissionPlanCompilerDeps) {}

  async compile(
    goal: string,
    progress: CompileProgress = () => undefined,
    options: CompileOptions = {},
  ): Promise<MultiWindowMissionPlan> {
    const { model } = this.deps;
    const reasoningModel = model.resolveModelForTask("reasoning");
    const planningModel = model.resolveModelForTask("planning");
    const target = options.executionTarget ?? { kind: "host" };
    const scope: PlanScope = target.kind === "environment" ? "environment" : "host";

    const research = await this.research(goal, reasoningModel, progress);

    progress({
      phase: "inject",
      headline: "Injecting desktop state & brain context…",
      bullets: ["Window list, sessions, procedural hints, AI tool registry, session-memory placeholder…"],
    });
    const fullPrompt = await this.deps.context.collectForTurn(
      buildPlannerBasePrompt(goal, research, scope),
      goal,
      (headline, detail) =>
        progress({ phase: "inject", headline, ...(detail === undefined ? {} : { bullets: [detail] }) }),
      options.scoutIntents ?? [],
      { executionTarget: target, tailorSourced: options.tailorSourced === true },
    );

    const promptOnly = usesPromptOnlyJson(planningModel);
    const schema = planResponseSchema(scope);
    const callPlanner = (prompt: string) =>
      promptOnly
        ? model.generateContent(
            `${prompt}\n\nReturn ONLY valid JSON for this mission plan shape. Do not include markdown or commentary.\nSchema guidance:\n${JSON.stringify(schema, null, 2)}`,
            "planning",
          )
        : model.generateContent(prompt, "planning", { schema });

    progress({
      phase: "plan",
      headline: "Generating structured mission plan (JSON)…",
      bullets: [
        `Planning model: ${planningModel}`,
        promptOnly
          ? "Using prompt-only JSON mode for Gemini 3.1 Pro to avoid responseSchema param drift…"
          : "Enforcing schema: phases, window targets, steps, failure policies…",
      ],
    });
    const reply = await callPlanner(fullPrompt);
    progress({
      phase: "plan",
      headline: "Parsing & validating mission plan…",
      bullets: [`Received ${reply.length.toLocaleString()} characters from planner`],
    });
    let plan = this.acceptReply(reply, "mission.compile", "Mission planner", target);
    plan = this.identify(plan, goal);

    const issues = validatePlanParams(plan);
    if (issues.length > 0) {
      progress({
        phase: "plan",
        headline: "Planner returned invalid action params — repairing plan…",
        bullets: [
          `${issues.length} executable step(s) had unusable params.`,
          ...summarizeParamIssues(issues).split("\n"),
          "Asking the planner to repopulate step parameters while preserving the phase structure.",
        ],
      });
      const repairReply = await callPlanner(`${fullPrompt}\n${repairSuffix(plan, issues)}`);
      const repaired = this.acceptReply(repairReply, "mission.compile.repair", "Mission planner (repair pass)", target);
      plan = this.keepIdentity(plan, repaired);
      const left = validatePlanParams(plan);
      if (left.length > 0) {
        throw new Error(
          `Mission planner returned ${left.length} executable step(s) with invalid params after repair (${summarizeParamIssues(left, 8).split("\n").join("; ")}). Try again or switch the Planning model; the plan was rejected so it does not run invalid actions.`,
        );
      }
    }

    const enriched = enrichPlanCaptures(plan, { hasLiveMirror: this.deps.hasLiveMirror() });
    if (enriched.injected.length > 0) {
      progress({
        phase: "plan",
        headline: `Capture enrichment: ${enriched.injected.length} gather(s) injected…`,
        bullets: enriched.injected.slice(0, 6),
      });
    }
    return enriched.plan;
  }

  private async research(goal: string, modelId: string, progress: CompileProgress): Promise<string> {
    progress({
      phase: "research",
      headline: "Researching your goal with web search…",
      bullets: [
        `Goal: ${cutText(goal, 220)}`,
        `Reasoning model: ${modelId}`,
        "Querying for steps, apps, and data the workflow will need…",
        ...intentBullets(goal),
      ],
    });
    let research = "";
    try {
      research = (await this.deps.model.generateContent(researchPrompt(goal), "reasoning", { useSearch: true })).trim();
    } catch (error: unknown) {
      (this.deps.warn ?? console.warn)("Search failed or not supported by selected model. Proceeding without search.");
      const message = error === undefined || error === null ? "" : errorText(error);
      progress({
        phase: "research",
        headline: "Research call failed — continuing with goal + desktop only…",
        bullets: [
          message.trim() === "" ? "Unknown error during research" : `Error: ${cutText(message, 200)}`,
          "Planner will still run using your goal and live desktop context.",
        ],
      });
    }
    if (research.length > RESEARCH_MAX_CHARS)
      research = `${research.slice(0, RESEARCH_MAX_CHARS)}\n…(research truncated)`;
    if (research === "") {
      progress({
        phase: "research",
        headline: "Research empty — planning from goal & desktop…",
        bullets: ["No research body returned (search may be unsupported or the call returned empty text)"],
      });
    } else {
      const excerpt =
        research.length > RESEARCH_EXCERPT_CHARS
          ? `${research.slice(0, RESEARCH_EXCERPT_CHARS)}\n\n… [truncated for display]`
          : research;
      progress({
        phase: "research",
        headline: "Research complete — building planner context…",
        bullets: [`Gathered ${research.length.toLocaleString()} characters of research notes`],
        excerpt,
      });
    }
    return research;
  }

  /** Parse, refuse a reply that holds no plan, strip engine-only params, normalise, target, gate. */
  private acceptReply(reply: string, label: string, who: string, target: ExecutionTarget): MultiWindowMissionPlan {
    const parsed = planReplyValue(this.deps.parseJson, reply, label, who);
    if (!isPlainObject(parsed) || !Array.isArray(parsed.phases))
      throw new Error(`${who} returned no plan object (${reply.trim().slice(0, 120)}).`);
    stripEngineOnlyParams(parsed);
    const plan = normalizeMissionPlanShape(parsed);
    if (target.kind === "environment") plan.defaultExecutionTarget = { ...target };
    assertPlanRunnable(plan, who);
    return plan;
  }

  /**
   * Every compiled plan gets an id of its own (models reuse ids such as "plan_1", which would make
   * two compiles share artifact folders and history entries); the model's id stays in metadata.
   */
  private identify(plan: MultiWindowMissionPlan, goal: string): MultiWindowMissionPlan {
    const modelPlanId = plan.id;
    plan.id = freshPlanId(this.deps.now(), this.deps.random);
    plan.metadata = { ...(plan.metadata ?? {}), modelPlanId };
    if (plan.goal.trim() === "") plan.goal = goal;
    return plan;
  }

  private keepIdentity(previous: MultiWindowMissionPlan, repaired: MultiWindowMissionPlan): MultiWindowMissionPlan {
    repaired.id = previous.id;
    repaired.metadata = { ...(repaired.metadata ?? {}), ...(previous.metadata ?? {}) };
    if (repaired.goal.trim() === "") repaired.goal = previous.goal;
    return repaired;
  }
}
