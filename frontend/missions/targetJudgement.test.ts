import { describe, expect, it } from "vitest";
import { CHECKED_AT_RUN, clickNeedsPointCheck, judgeFocusedKeys, keysNeedFocusCheck } from "./targetJudgement";

describe("which steps can only be judged when they run", () => {
  it.each<[string, Record<string, unknown>, boolean]>([
    ["click", { screenX: 370, screenY: 182 }, true],
    ["click", { relX: 10, relY: 20, target: "Archive" }, true],
    ["tap", { x: 1, y: 2 }, true],
    ["click", {}, true],
    ["click", { description: "  " }, true],
    ["click", { target: "Send" }, false],
    ["click", { elementAnchor: { automationId: "sendButton" } }, false],
    ["click", { screenX: 1 }, true],
    ["type", { screenX: 1, screenY: 2 }, false],
  ])("%s %j: %s", (action, params, expected) => {
    expect(clickNeedsPointCheck(action, params)).toBe(expected);
  });

  it.each<[unknown, boolean]>([
    [["space"], true],
    [["shift", "Enter"], true],
    ["ctrl+Return", true],
    [["enter", "a"], false],
    [["ctrl", "a"], false],
  ])("keys %j: %s", (keys, expected) => {
    expect(keysNeedFocusCheck("keys", { keys })).toBe(expected);
    expect(keysNeedFocusCheck("keys", { shortcut: keys })).toBe(expected);
  });

  it("names the reason plan checks give", () => {
    expect(CHECKED_AT_RUN).toEqual({
      category: "checked_at_run",
      reason: "will be checked at the point when the step runs",
    });
  });

  it.each<[string, { name?: string; controlType?: string; automationId?: string }, string | null]>([
    ["a menu item", { name: "Delete", controlType: "MenuItem" }, "delete"],
    ["a link", { name: "Sign out", controlType: "hyperlink" }, "auth"],
    ["a check box", { name: "Pay now", controlType: "check box" }, "payment"],
    ["a list item", { name: "Empty trash", controlType: "ListItem" }, "delete"],
    ["a button by its automation id", { automationId: "btnSendMessage", controlType: "button" }, "send"],
    ["a document", { name: "Delete", controlType: "document" }, null],
    ["a text field", { name: "Send to", controlType: "edit" }, null],
  ])("Space on %s", (_label, focused, category) => {
    expect(judgeFocusedKeys(["space"], focused, "asks")?.category ?? null).toBe(category);
  });
});
