// Saved skills for agents: the list, one in detail, and running one with parameter values. A run
// with consequential steps waits for the user once before it starts.

import { missingRequiredParameters } from "../../missions/skills/skillBinding";
import type { Skill } from "../../missions/skills/skillTypes";
import { ENGINE_ONLY_PARAM_PREFIX } from "../../plan/engineOnlyParams";
import { isPlainObject } from "../../plan/planTypes";
import type { GatewayMethod } from "../agentGateway";
import { AgentGatewayError, type JsonObject } from "../gatewayErrors";
import type { DesktopKit } from "./methodKit";
import { requireText, textParam } from "./methodKit";
import { planFindings } from "./planFindings";
import { startAgentRun } from "./agentRunStart";
import { cutText, skillSummary } from "./resultShapes";
import { afterStart } from "./runStatus";

const TEXT_CUT = 160;
const ANCHOR_KEYS: ReadonlySet<string> = new Set(["elementAnchor", "postElementAnchor"]);

/** A step's params as agents see them: no engine-only keys, no element anchors, long texts cut. */
function shownParams(params: unknown): JsonObject {
  const shown: JsonObject = {};
  if (!isPlainObject(params)) return shown;
  for (const [key, value] of Object.entries(params)) {
    if (key.startsWith(ENGINE_ONLY_PARAM_PREFIX) || ANCHOR_KEYS.has(key)) continue;
    shown[key] = typeof value === "string" ? cutText(value, TEXT_CUT) : value;
  }
  return shown;
}

function findSkill(skills: readonly Skill[], byId: (id: string) => Skill | undefined, text: string): Skill {
  const direct = byId(text);
  if (direct) return direct;
  const lower = text.toLowerCase();
  const named = skills.filter((s) => s.name.toLowerCase() === lower);
  if (named.length === 1) return named[0];
  throw new AgentGatewayError("skill_not_found", `No skill "${text}". Call skill_list.`, {
    suggestions: skills
      .filter((s) => s.name.toLowerCase().includes(lower))
      .slice(0, 5)
      .map((s) => ({ id: s.id, name: s.name })),
  });
}

/** The values an agent sent, as texts: other values as JSON, nulls left out. */
function parameterTexts(value: unknown): Record<string, string> {
  const texts: Record<string, string> = {};
  if (!isPlainObject(value)) return texts;
  for (const [id, given] of Object.entries(value)) {
    if (given === null || given === undefined) continue;
    texts[id] = typeof given === "string" ? given : JSON.stringify(given);
  }
  return texts;
}

export function skillMethods(kit: DesktopKit): GatewayMethod[] {
  const { gateway, deps } = kit;
  const { skills } = deps;
  return [
    {
      method: "skills.list",
      tier: "observe",
      handler: async (params) => {
        const query = textParam(params, "query").toLowerCase();
        const found = skills
          .list()
          .filter((s) => !query || s.name.toLowerCase().includes(query) || s.plan.goal.toLowerCase().includes(query));
        return { count: found.length, skills: found.map(skillSummary) };
      },
    },
    {
      method: "skill.get",
      tier: "observe",
      handler: async (params) => {
        const id = requireText(params, "id");
        const skill = findSkill(skills.list(), (key) => skills.get(key), id);
        return {
          ...skillSummary(skill),
          verificationPolicy: skill.verificationPolicy ?? "standard",
          phases: skill.plan.phases.map((phase) => ({
            id: phase.id,
            label: phase.label,
            target: phase.targetApplication,
            requiresApproval: phase.requiresApproval === true,
            steps: phase.steps.map((step) => ({ id: step.id, action: step.action, params: shownParams(step.params) })),
          })),
          consequentialSteps: planFindings(skill.plan, "autonomous"),
        };
      },
    },
    {
      method: "skill.run",
      tier: "act",
      handler: async (params, context) => {
        const { session } = context;
        const id = textParam(params, "id") || textParam(params, "skillId") || textParam(params, "name");
        if (!id) throw new AgentGatewayError("invalid_params", "id is required");
        const skill = findSkill(skills.list(), (key) => skills.get(key), id);
        const values = parameterTexts(params.params);
        const known = new Set(skill.parameters.map((p) => p.id));
        const unknown = Object.keys(values).filter((key) => !known.has(key));
        if (unknown.length)
          throw new AgentGatewayError(
            "invalid_params",
            `Unknown parameter(s) for "${skill.name}": ${unknown.join(", ")}`,
            { unknown, parameters: skill.parameters.map((p) => p.id) },
          );
        const missing = missingRequiredParameters(skill, values);
        if (missing.length)
          throw new AgentGatewayError(
            "invalid_params",
            `Missing required parameter(s) for "${skill.name}": ${missing.join(", ")}`,
            {
              missing,
              parameters: skill.parameters.map((p) => ({ id: p.id, label: p.label })),
            },
          );
        return startAgentRun(kit, params, context, {
          kind: "skill",
          name: skill.name,
          plan: skills.bind(skill, values),
          start: async () => {
            // Marked before the engine starts it, so its first step is already an agent's step.
            const planId = await skills.run(skill, values, (id) => gateway.markAgentRun(id, session.name));
            session.counters.runsStarted += 1;
            return afterStart(
              gateway,
              deps.engine,
              params,
              planId,
              { skillId: skill.id, skillName: skill.name },
              session,
            );
          },
          queue: () => {
            const item = deps.queue.enqueueSkill(skill.id, skill.name, values, session.name);
            return { queued: true, queueItemId: item.id, skillId: skill.id };
          },
        });
      },
    },
  ];
}
