import { describe, expect, it } from "vitest";
import { activitySummary } from "./agentGateway";

describe("activity summaries", () => {
  it.each<[string, Record<string, unknown>, string]>([
    ["action.type", { text: "secret words", windowTitle: "Mail" }, "type 12 chars “Mail”"],
    ["skill.run", { id: "skill_a" }, "run skill skill_a"],
    ["skill.run", { name: "Mail bob" }, "run skill Mail bob"],
    ["plan.compile", { goal: "x", environment: "Research" }, "compile plan for workspace Research"],
    ["environment.start", { environment: "env_1" }, "start workspace env_1"],
    ["windows.list", { window: "native_1" }, "windows.list native_1"],
    ["action.keys", { keys: ["ctrl", "s"], windowTitle: "Mail" }, "keys ctrl+s “Mail”"],
    ["action.keys", { keys: "ctrl+s", windowTitle: "Mail" }, "keys ctrl+s “Mail”"],
  ])("%s %j → %s", (method, params, summary) => {
    expect(activitySummary(method, params)).toBe(summary);
  });
});
