import { describe, expect, it } from "vitest";
import { stepParamIssue, summarizeParamIssues, validatePlanParams } from "./paramValidation";

const WS_PATH = "requires params.path (relative to the workspace files folder)";

describe("stepParamIssue", () => {
  it.each<[string, unknown, string | undefined]>([
    ["navigate", {}, "empty params"],
    ["wait_for", {}, "empty params"],
    ["write_workspace_file", {}, "empty params"],
    ["focus", {}, "focus requires params.windowId"],
    ["focus", { windowId: "native_1" }, undefined],
    ["navigate", { url: "  " }, "navigate requires params.url"],
    ["navigate", { command: "https://x.test" }, undefined],
    ["wait", { duration: "1000" }, "wait requires params.duration"],
    ["wait", { duration: Number.NaN }, "wait requires params.duration"],
    ["wait", { ms: 0 }, undefined],
    ["wait_for", { postcondition: [{ kind: "url_contains" }] }, "wait_for requires params.postcondition with a kind"],
    ["wait_for", { postcondition: { kind: " " } }, "wait_for requires params.postcondition with a kind"],
    ["wait_for", { postcondition: { kind: "url_contains" } }, undefined],
    ["type", { target: "Search" }, "type requires params.text"],
    ["type", { message: "hi" }, undefined],
    ["keys", { keys: ["ctrl", " "] }, "keys requires params.keys"],
    ["keys", { keys: [] }, "keys requires params.keys"],
    ["keys", { keys: "ctrl+l" }, undefined],
    ["keys", { keys: ["ctrl", "l"] }, undefined],
    ["scroll", { amount: "600" }, "scroll requires amount, delta, or direction"],
    ["scroll", { direction: "down" }, undefined],
    ["scroll", { delta: -3 }, undefined],
    ["click", { x: 0, y: 0 }, "click x/y cannot both be 0 without selector or description"],
    ["click", { x: 0, y: 5 }, undefined],
    ["click", { target: "OK", x: 0, y: 0 }, undefined],
    ["click", { relX: 0.5 }, "click requires selector/description or coordinates"],
    ["click", { relX: 0.5, relY: 0.5 }, undefined],
    ["click", { screenX: 10, screenY: 20 }, undefined],
    ["click", { button: "left" }, "click requires selector/description or coordinates"],
    ["save_artifact", { name: "report" }, "save_artifact requires params.content"],
    ["save_artifact", { text: "{{summary}}" }, undefined],
    ["write_workspace_file", { content: "x" }, `write_workspace_file ${WS_PATH}`],
    ["save_workspace_file", { file: "a.txt" }, "write_workspace_file requires params.content"],
    ["write_workspace_file", { name: "a.txt", text: "x" }, undefined],
    ["read_workspace_file", { storageKey: "k" }, `read_workspace_file ${WS_PATH}`],
    ["load_workspace_file", { path: "downloads/a.csv" }, undefined],
    [
      "host_bridge",
      { capability: "file.read" },
      "host_bridge requires params.capability and params.resourceId (a full host file path or window id)",
    ],
    ["host_bridge", { capability: "file.read", path: "C:\\a.txt" }, undefined],
    ["list_workspace_files", {}, undefined],
    ["drag", {}, undefined],
    ["move", {}, undefined],
    [" Navigate ", { url: "https://x.test" }, undefined],
  ])("%s %j", (action, params, reason) => {
    expect(stepParamIssue(action, params)).toBe(reason);
  });

  it.each([
    [
      "foreach",
      'not an action — repeat steps with a phase-level forEach {"itemsFrom":"<storageKey>","as":"item"} and {{item}} in the phase steps',
    ],
    [
      "for_each",
      'not an action — repeat steps with a phase-level forEach {"itemsFrom":"<storageKey>","as":"item"} and {{item}} in the phase steps',
    ],
    ["loop", 'not an action — repeat steps with a phase-level forEach {"itemsFrom":"<storageKey>","as":"item"}'],
    ["repeat", 'not an action — repeat steps with a phase-level forEach {"itemsFrom":"<storageKey>","as":"item"}'],
    ["if", "not an action — plans are linear; express each branch as its own phase (or its own mission)"],
    ["condition", "not an action — plans are linear; express each branch as its own phase (or its own mission)"],
    [
      "capture",
      'not an action — attach an outputCapture {"method":"page_text","storageKey":"…"} to the step whose page you want to read',
    ],
    [
      "output_capture",
      'not an action — attach an outputCapture {"method":"page_text","storageKey":"…"} to the step whose page you want to read',
    ],
    [
      "extract",
      'not an action — attach an outputCapture {"method":"page_text","format":"json","storageKey":"…","validationPrompt":"…"} to the step whose page you want to read',
    ],
    [
      "extract_data",
      'not an action — attach an outputCapture {"method":"page_text","format":"json","storageKey":"…","validationPrompt":"…"} to the step whose page you want to read',
    ],
  ])("%s is not an action", (action, reason) => {
    expect(stepParamIssue(action, { anything: 1 })).toBe(reason);
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ["shell", { command: "echo {{page_title}}" }, true],
    ["exec", { command: ["cmd", "/c", "type {{file}}"] }, true],
    ["code", { code: "print('{{x}}')" }, true],
    ["shell", { script: "{{vault.script}}" }, true],
    ["shell", { command: "dir", reason: "list {{folder}}" }, false],
    ["shell", { command: "dir C:\\" }, false],
    ["navigate", { command: "{{next_url}}" }, false],
    ["run", { type: "Shell", command: "del {{name}}" }, true],
  ])("%s %j reports a placeholder in program text: %s", (action, params, reported) => {
    const reason = stepParamIssue(action, params);
    if (reported)
      expect(reason).toMatch(
        new RegExp(`^(${action}|shell) params\\.(command|code|script) must not hold \\{\\{placeholders\\}\\}`),
      );
    else expect(reason).toBeUndefined();
  });
});

describe("validatePlanParams", () => {
  it("walks every step in order, tolerates broken shapes and skips steps the user drives by hand", () => {
    const plan = {
      phases: [
        {
          steps: [
            { action: " WAIT ", params: { duration: "1000" } },
            { action: "click", params: { target: "OK" } },
          ],
        },
        { steps: "not a list" },
        null,
        {
          steps: [
            { action: "type", params: { credentialTakeover: true } },
            { action: "focus", params: null },
            { action: "loop", params: { times: 3 } },
          ],
        },
      ],
    };
    const issues = validatePlanParams(plan);
    expect(issues).toEqual([
      { phaseIndex: 0, stepIndex: 0, action: "wait", reason: "wait requires params.duration" },
      { phaseIndex: 3, stepIndex: 1, action: "focus", reason: "focus requires params.windowId" },
      {
        phaseIndex: 3,
        stepIndex: 2,
        action: "loop",
        reason: 'not an action — repeat steps with a phase-level forEach {"itemsFrom":"<storageKey>","as":"item"}',
      },
    ]);
    expect(summarizeParamIssues(issues, 2)).toBe(
      "phase 1 step 1 wait: wait requires params.duration\nphase 4 step 2 focus: focus requires params.windowId",
    );
    expect(summarizeParamIssues(issues).split("\n")).toHaveLength(3);
    expect(validatePlanParams({})).toEqual([]);
  });
});
