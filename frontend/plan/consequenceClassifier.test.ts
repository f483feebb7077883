import { describe, expect, it } from "vitest";
import { classifyConsequence, hasConsequentialStep, type ConsequenceInput } from "./consequenceClassifier";

describe("classifyConsequence", () => {
  it.each<[ConsequenceInput, string | undefined, string | undefined]>([
    [
      { actionType: "click", elementAnchor: { automationId: "SendButton" } },
      "send",
      'target "Send Button" matched send pattern ("Send")',
    ],
    [
      { actionType: "Click", params: { target: "btnSendMessage" } },
      "send",
      'target "btn Send Message" matched send pattern ("Send Message")',
    ],
    [
      { actionType: "click", params: { target: "Post comment" } },
      "publish",
      'target "Post comment" matched publish pattern ("Post")',
    ],
    [{ actionType: "click", params: { target: "Postcode field" } }, undefined, undefined],
    [{ actionType: "click", params: { target: "Delete draft and send" } }, "send", undefined],
    [
      { actionType: "tap", params: { description: "Place   order" } },
      "submit",
      'target "Place   order" matched submit pattern ("Place   order")',
    ],
    [{ actionType: "press", params: { label: "empty_trash" } }, "delete", undefined],
    [
      { actionType: "click", params: { element: "Buy now" } },
      "payment",
      'target "Buy now" matched payment pattern ("Buy now")',
    ],
    [{ actionType: "click", params: { name: "SignOut" } }, "auth", undefined],
    [{ actionType: "click", params: { target: "logout-link" } }, "auth", undefined],
    [{ actionType: "click", params: { target: "Close account" } }, "auth", undefined],
    // The anchor's name is read before the params, and the first text with a match decides.
    [{ actionType: "click", elementAnchor: { name: "Share" }, params: { target: "Delete" } }, "publish", undefined],
    [{ actionType: "click", elementAnchor: { name: "Open" }, params: { target: "Remove item" } }, "delete", undefined],
    [{ actionType: "click", params: { target: "Sender details", description: "  " } }, undefined, undefined],
    [
      { actionType: "navigate", params: { url: "https://x.test/billing/pay" } },
      "payment",
      'navigation to "https://x.test/billing/pay" matched payment pattern ("billing/pay")',
    ],
    [{ actionType: "navigate", params: { href: "https://x.test/account/signout" } }, "destructive_nav", undefined],
    [{ actionType: "navigate", params: { url: " ", target: "https://x.test/Checkout?step=2" } }, "payment", undefined],
    [{ actionType: "navigate", params: { url: "https://x.test/billing/payroll" } }, undefined, undefined],
    [{ actionType: "navigate", params: {} }, undefined, undefined],
    [
      { actionType: "shell", params: { command: "rm -rf build" } },
      "destructive_shell",
      'command matched destructive pattern ("rm -rf")',
    ],
    [{ actionType: "shell", params: { command: "rm file.txt" } }, undefined, undefined],
    [{ actionType: "shell", params: { command: "rm -force x" } }, undefined, undefined],
    [
      { actionType: "exec", params: { command: "format d: /q" } },
      "destructive_shell",
      'command matched destructive pattern ("format d:")',
    ],
    [{ actionType: "code", params: { code: "  ", script: "DEL  /S *.tmp" } }, "destructive_shell", undefined],
    [{ actionType: "shell", params: { command: "rd /s old" } }, "destructive_shell", undefined],
    [{ actionType: "shell", params: { command: "rmdir logs" } }, "destructive_shell", undefined],
    [
      { actionType: "shell", params: { command: "Remove-Item C:\\tmp -Recurse" } },
      "destructive_shell",
      'command matched destructive pattern ("Remove-Item C:\\tmp -Recurse")',
    ],
    [{ actionType: "shell", params: { command: "Remove-Item a.txt\necho -Force" } }, undefined, undefined],
    [{ actionType: "shell", params: { command: "reformat d: now" } }, undefined, undefined],
    [{ actionType: "type", params: { text: "send delete pay rm -rf /" } }, undefined, undefined],
  ])("%j → %s", (input, category, reason) => {
    const result = classifyConsequence(input);
    expect(result.taxonomyVersion).toBe(1);
    expect(result.consequential).toBe(category !== undefined);
    expect(result.category).toBe(category);
    if (reason !== undefined) expect(result.reason).toBe(reason);
    if (category === undefined) expect(result).toEqual({ consequential: false, taxonomyVersion: 1 });
  });

  it("tells whether any step of a plan is consequential", () => {
    const calm = [
      { action: "type", params: { text: "hello" } },
      { action: "click", params: { target: "Next" } },
    ];
    expect(hasConsequentialStep(calm)).toBe(false);
    expect(hasConsequentialStep([...calm, { action: "click", params: {}, elementAnchor: { name: "Submit" } }])).toBe(
      true,
    );
    expect(hasConsequentialStep([])).toBe(false);
  });
});
