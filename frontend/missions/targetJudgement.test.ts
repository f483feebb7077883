import { describe, expect, it } from "vitest";
import { CHECKED_AT_RUN, checkedAtRun, judgeFocusedKeys, judgePointClick } from "./targetJudgement";

describe("which steps can only be judged when they run", () => {
  it.each<[string, Record<string, unknown>, boolean]>([
    ["click", { screenX: 370, screenY: 182 }, true],
    ["click", { relX: 10, relY: 20, target: "Archive" }, true],
    ["tap", { x: 1, y: 2 }, true],
    ["click", {}, true],
    // A named click is read too: the locator may take another field than the name.
    ["click", { label: "Archive", selector: "Send" }, true],
    ["press", { name: "Archive", selector: "Send" }, true],
    ["focus", { type: "click", screenX: 1, screenY: 2 }, true],
    ["focus", {}, false],
    ["type", { screenX: 1, screenY: 2, text: "hi" }, false],
    ["type", { text: "hi\n" }, true],
    ["type", { text: "\r" }, true],
    ["type", { target: "To", text: "hi" }, true],
    ["navigate", { url: "https://example.com" }, false],
  ])("%s %j: %s", (action, params, expected) => {
    expect(checkedAtRun(action, params)).toBe(expected);
  });

  it.each<[unknown, boolean]>([
    [["space"], true],
    [["shift", "Enter"], true],
    ["ctrl+Return", true],
    [["enter", "a"], true],
    [["space", "shift"], true],
    ["shift+tab+shift+tab+space", true],
    [["ctrl", "a"], false],
  ])("keys %j: %s", (keys, expected) => {
    for (const [action, params] of [
      ["keys", { keys }],
      ["hotkey", { keys }],
      ["shortcut", { keys }],
    ] as const)
      expect(checkedAtRun(action, params)).toBe(expected);
    // A shortcut is read as a text; a list there sends nothing, so nothing is judged.
    for (const action of ["keys", "focus"])
      expect(checkedAtRun(action, { shortcut: keys })).toBe(typeof keys === "string" && expected);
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
    // Every type is judged by its name, not only those a list once named.
    ["a split button", { name: "Delete", controlType: "SplitButton" }, "delete"],
    ["a radio button", { name: "Delete", controlType: "RadioButton" }, "delete"],
    ["a tab item", { name: "Delete", controlType: "TabItem" }, "delete"],
    ["a tree item", { name: "Delete", controlType: "TreeItem" }, "delete"],
    ["a data item", { name: "Delete", controlType: "DataItem" }, "delete"],
    ["a custom control", { name: "Delete", controlType: "Custom" }, "delete"],
    ["a page tab role", { name: "Delete account", controlType: "tab" }, "delete"],
    // What cannot be read whole counts as unreadable: it may press anything.
    ["a type no reading names", { name: "Archive", controlType: "gizmo" }, "submit"],
    ["a control with no name", { controlType: "button" }, "submit"],
    ["a harmless button", { name: "Archive", controlType: "button" }, null],
  ])("Space on %s", (_label, focused, category) => {
    expect(judgeFocusedKeys(["space"], focused, "asks")?.category ?? null).toBe(category);
  });

  it.each<[string, { name?: string; controlType?: string; automationId?: string } | null, string | null]>([
    ["a harmless button", { name: "Archive", controlType: "button" }, null],
    ["a split button named Delete", { name: "Delete", controlType: "split button" }, "delete"],
    ["a nameless pane", { controlType: "pane" }, "submit"],
    ["an unknown type", { name: "Archive", controlType: "widget" }, "submit"],
    ["nothing", null, "submit"],
    ["a text field", { name: "To", controlType: "edit" }, null],
  ])("a click on %s below the autonomous tier", (_label, element, category) => {
    expect(judgePointClick(element, { x: 1, y: 2 }, "asks")?.category ?? null).toBe(category);
    // At the autonomous tier only what is read as consequential asks.
    expect(judgePointClick(element, { x: 1, y: 2 }, "passes")?.category ?? null).toBe(
      category === "submit" ? null : category,
    );
  });
});
