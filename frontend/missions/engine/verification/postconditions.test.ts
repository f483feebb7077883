import { describe, expect, it } from "vitest";
import type { Postcondition } from "../../../plan/planTypes";
import type { ElementIdentity, PostState, PostStateElement } from "../../../plan/runTypes";
import { evaluatePostconditions, shouldEnforce } from "./postconditions";

function identity(fields: Partial<ElementIdentity>): ElementIdentity {
  return {
    automationId: null,
    name: null,
    controlType: null,
    className: null,
    frameworkId: null,
    ancestorPath: [],
    bounds: null,
    ...fields,
  };
}

function element(fields: Partial<ElementIdentity>, state: Partial<PostStateElement> = {}): PostStateElement {
  return { identity: identity(fields), enabled: true, visible: true, value: null, ...state };
}

function postState(fields: Partial<PostState> = {}): PostState {
  return {
    foreground: {
      windowId: "native_7",
      fingerprint: "mail.exe|inbox (3) - mail",
      title: "Inbox (3) - Mail",
      processName: "mail.exe",
    },
    appeared: [],
    disappeared: [],
    capturedAt: 0,
    captureLatencyMs: 4,
    partial: false,
    ...fields,
  };
}

const toField = element({ automationId: "toField", name: "To", controlType: "edit" }, { value: "bob@example.com" });
const password = element(
  { automationId: "pw", name: "Password", controlType: "edit" },
  { value: "hunter2", isPassword: true },
);

describe("evaluatePostconditions", () => {
  const cases: {
    name: string;
    pc: Postcondition;
    state: PostState;
    anchor?: object;
    outcome: string;
    observed?: string;
  }[] = [
    {
      name: "url_contains reads the title: 'inbox' in \"Inbox (3) - Mail\"",
      pc: { kind: "url_contains", expected: "inbox" },
      state: postState(),
      outcome: "pass",
      observed: 'title="Inbox (3) - Mail"',
    },
    {
      name: "window_title_contains that misses, high stability",
      pc: { kind: "window_title_contains", expected: "Drafts", stability: "high" },
      state: postState(),
      outcome: "fail",
    },
    {
      name: "window_title_contains with an empty title",
      pc: { kind: "window_title_contains", expected: "x", stability: "high" },
      state: postState({ foreground: { windowId: "native_7", fingerprint: "", title: "", processName: "" } }),
      outcome: "inconclusive",
    },
    {
      name: "element_gone on a partial post-state, element absent",
      pc: { kind: "element_gone", target: { automationId: "spinner" }, stability: "high" },
      state: postState({ partial: true }),
      outcome: "inconclusive",
    },
    {
      name: "element_gone, element absent",
      pc: { kind: "element_gone", target: { automationId: "spinner" } },
      state: postState({ targetElement: toField }),
      outcome: "pass",
    },
    {
      name: "element_gone, element still visible, high",
      pc: { kind: "element_gone", target: { automationId: "toField" }, stability: "high" },
      state: postState({ focusedElement: toField }),
      outcome: "fail",
    },
    {
      name: "no_unexpected_foreground, empty list, one appeared window",
      pc: { kind: "no_unexpected_foreground", allowed: [] },
      state: postState({
        appeared: [
          { windowId: "native_9", fingerprint: "mail.exe|save as", title: "Save As", processName: "mail.exe" },
        ],
      }),
      outcome: "fail",
      observed: "fg=mail.exe|inbox (3) - mail",
    },
    {
      name: "no_unexpected_foreground, foreground allowed, nothing appeared",
      pc: { kind: "no_unexpected_foreground", allowed: ["MAIL.exe|Inbox (3) - Mail"] },
      state: postState(),
      outcome: "pass",
    },
    {
      name: "no_unexpected_foreground, foreground outside the list",
      pc: { kind: "no_unexpected_foreground", allowed: ["editor.exe|notes"] },
      state: postState(),
      outcome: "fail",
    },
    {
      name: "element_appears by name with stability medium, no match",
      pc: { kind: "element_appears", target: { name: "Send", controlType: "button" }, stability: "medium" },
      state: postState({ targetElement: toField }),
      outcome: "inconclusive",
      observed: '"Send" · focus=(none)',
    },
    {
      name: "element_appears, matching element hidden, medium",
      pc: { kind: "element_appears", target: { automationId: "toField" }, stability: "medium" },
      state: postState({ targetElement: element({ automationId: "toField" }, { visible: false }) }),
      outcome: "inconclusive",
    },
    {
      name: "element_appears, matching element hidden, high",
      pc: { kind: "element_appears", target: { automationId: "toField" }, stability: "high" },
      state: postState({ targetElement: element({ automationId: "toField" }, { visible: false }) }),
      outcome: "fail",
    },
    {
      name: "element_value equal after trimming and lower-casing",
      pc: { kind: "element_value", target: { automationId: "TOFIELD" }, expected: " Bob@Example.com " },
      state: postState({ focusedElement: toField }),
      outcome: "pass",
      observed: "#TOFIELD · focus=toField",
    },
    {
      name: "element_value on a password field, high",
      pc: { kind: "element_value", target: { automationId: "pw" }, expected: "hunter2", stability: "high" },
      state: postState({ focusedElement: password }),
      outcome: "inconclusive",
      observed: "#pw · focus=pw",
    },
    {
      name: "focus_on through the step anchor (no automation ids: name and control type)",
      pc: { kind: "focus_on", target: { useStepAnchor: true }, stability: "high" },
      state: postState({ focusedElement: element({ name: "Subject", controlType: "Edit" }) }),
      anchor: { name: "subject", controlType: "edit" },
      outcome: "pass",
      observed: "<step-anchor> · focus=Subject",
    },
    {
      name: "focus_on another element, high",
      pc: { kind: "focus_on", target: { automationId: "bodyField" }, stability: "high" },
      state: postState({ focusedElement: toField }),
      outcome: "fail",
    },
    {
      name: "focus_on with a target that names nothing",
      pc: { kind: "focus_on", target: {}, stability: "high" },
      state: postState({ focusedElement: toField }),
      outcome: "inconclusive",
      observed: "<element> · focus=toField",
    },
    {
      name: "focus_on with the step anchor while only one side has an automation id",
      pc: { kind: "focus_on", target: { useStepAnchor: true }, stability: "high" },
      state: postState({ focusedElement: toField }),
      anchor: { name: "To", controlType: "edit" },
      outcome: "fail",
    },
    {
      name: "foreground_fingerprint equal",
      pc: { kind: "foreground_fingerprint", expected: "mail.exe|inbox (3) - mail" },
      state: postState(),
      outcome: "pass",
    },
    {
      name: "an unknown kind",
      pc: { kind: "pixel_matches", stability: "high" },
      state: postState(),
      outcome: "inconclusive",
    },
  ];

  it.each(cases)("$name → $outcome", ({ pc, state, anchor, outcome, observed }) => {
    const result = evaluatePostconditions([pc], state, anchor as never);
    expect(result.outcome).toBe(outcome);
    expect(result.checks).toHaveLength(1);
    expect(result.checks[0].pass).toBe(outcome === "pass");
    if (observed !== undefined) expect(result.checks[0].observed).toBe(observed);
  });

  it("never puts a password field's value into the observed text", () => {
    const result = evaluatePostconditions(
      [{ kind: "element_value", target: { automationId: "pw" }, expected: "x" }],
      postState({ focusedElement: password, targetElement: password }),
    );
    expect(JSON.stringify(result)).not.toContain("hunter2");
  });

  it("is skipped without a post-state or without postconditions", () => {
    expect(evaluatePostconditions([{ kind: "url_contains", expected: "x" }], null)).toEqual({
      checks: [],
      outcome: "skipped",
    });
    expect(evaluatePostconditions([], postState())).toEqual({ checks: [], outcome: "skipped" });
  });

  it("fails when any check fails, passes when one passes and none fails", () => {
    const pass: Postcondition = { kind: "url_contains", expected: "inbox" };
    const unknown: Postcondition = { kind: "unknown" };
    const fail: Postcondition = { kind: "window_title_contains", expected: "drafts", stability: "high" };
    expect(evaluatePostconditions([pass, unknown], postState()).outcome).toBe("pass");
    expect(evaluatePostconditions([pass, fail], postState()).outcome).toBe("fail");
    expect(evaluatePostconditions([unknown], postState()).outcome).toBe("inconclusive");
  });
});

describe("shouldEnforce", () => {
  it.each([
    ["enforce", "standard", "fail", true],
    ["enforce", "strict", "fail", true],
    ["enforce", "lenient", "fail", false],
    ["shadow", "strict", "fail", false],
    ["off", "strict", "fail", false],
    ["enforce", "strict", "inconclusive", false],
  ] as const)("%s / %s / %s → %s", (enforcement, policy, outcome, expected) => {
    expect(shouldEnforce(enforcement, policy, outcome)).toBe(expected);
  });
});
