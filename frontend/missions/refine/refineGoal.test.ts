import { describe, expect, it } from "vitest";
import { ScriptedModel } from "../../testing/scriptedModel";
import { buildRefineGoalPrompt, refineGoal } from "./refineGoal";

describe("refineGoal", () => {
  it("refuses a blank draft without a model call", async () => {
    const model = new ScriptedModel([]);
    await expect(refineGoal("  \n", { model })).rejects.toThrow("Add a draft goal first.");
    expect(model.calls).toEqual([]);
  });

  it("sends one planning call with the draft between triple quotes and the 600-character limit", async () => {
    const model = new ScriptedModel(["Open the ATS window and draft the reply."]);
    await refineGoal("  draft a reply ", { model });
    expect(model.calls[0].task).toBe("planning");
    expect(model.calls[0].prompt).toBe(buildRefineGoalPrompt("draft a reply"));
    const lines = model.calls[0].prompt.split("\n");
    expect(lines[0]).toBe(
      "You are refining a desktop-automation mission goal so a downstream planner can produce concrete steps.",
    );
    expect(lines.slice(lines.indexOf('"""'), lines.indexOf('"""') + 3)).toEqual(['"""', "draft a reply", '"""']);
    expect(lines).toContain("- A single self-contained sentence or short paragraph (under 600 characters).");
    expect(lines.slice(-3)).toEqual([
      "Output ONLY the refined goal as plain text. No preamble. No quotes. No markdown. No commentary.",
      "",
      "Refined goal:",
    ]);
  });

  it.each([
    [
      "a labelled, quoted answer",
      'Refined goal: "Open Gmail and draft a reply to Ana."',
      "Open Gmail and draft a reply to Ana.",
    ],
    ["a label after a backtick", "`refined goal:   Open Gmail.`", "Open Gmail."],
    ["an empty answer", '  ""  ', "send the mail"],
    ["only the label", "Refined goal:", "send the mail"],
  ])("handles %s", async (_name, answer, expected) => {
    expect(await refineGoal("send the mail", { model: new ScriptedModel([answer]) })).toBe(expected);
  });

  it("cuts an answer of 700 characters to 600 and trims the cut", async () => {
    const answer = `${"a".repeat(599)} ${"b".repeat(100)}`;
    const goal = await refineGoal("draft", { model: new ScriptedModel([answer]) });
    expect(goal).toBe("a".repeat(599));
    const long = await refineGoal("draft", { model: new ScriptedModel(["x".repeat(700)]) });
    expect(long).toHaveLength(600);
  });

  it("passes a model failure through", async () => {
    await expect(refineGoal("draft", { model: new ScriptedModel([new Error("offline")]) })).rejects.toThrow("offline");
  });
});
