import { describe, expect, it } from "vitest";
import { hostAccessFunctions } from "./enginePorts";
import { FakeWorkspaces, capture, phase, plan, step } from "./engine.testkit";
import { WORKSPACE_SHELL_DENIED, checkHostGrant, hostNeedsOfStep, hostResourceOf, hostStepGate } from "./hostStepGate";
import { createGrant } from "../../workspaces/bridgeAccess";

describe("the host-step gate", () => {
  it.each([
    ["click", step("a", "click"), ["host_window_control"]],
    ["tap", step("a", "tap"), ["host_window_control"]],
    ["navigate", step("a", "navigate"), ["host_window_control"]],
    ["focus", step("a", "focus"), ["host_window_control"]],
    ["wait_for", step("a", "wait_for"), ["host_window_read"]],
    ["wait", step("a", "wait"), []],
    ["a verified step", step("a", "wait", {}, { verify: { tier: "t", postconditions: [] } }), ["host_window_read"]],
    ["a vision capture", step("a", "wait", {}, { outputCapture: capture("k", "screen_read") }), ["host_window_read"]],
    [
      "a clipboard capture",
      step("a", "keys", {}, { outputCapture: capture("k", "clipboard") }),
      ["host_window_control", "clipboard_import"],
    ],
    [
      "a selection copy",
      step("a", "wait", {}, { outputCapture: capture("k", "selection_copy") }),
      ["clipboard_import"],
    ],
  ])("%s needs %j", (_name, subject, expected) => {
    expect(hostNeedsOfStep(subject).map((need) => need.capability)).toEqual(expected);
  });

  it("refuses a workspace-targeted command before anyone is asked to approve it", async () => {
    const { deps, lines } = gateDeps();
    const hostPlan = { ...deps, plan: plan([]) };
    expect(hostStepGate(hostPlan, step("sh", "shell", { command: "dir" }), false)?.lastMessage).toBe(
      WORKSPACE_SHELL_DENIED,
    );
    expect(lines).toEqual([
      "Refused shell in Private Workspace scope (environment_shell_denied).",
      `  → ${WORKSPACE_SHELL_DENIED}`,
    ]);
    expect(hostStepGate(hostPlan, step("sh", "shell", { command: "dir" }), true)).toBeNull();
  });

  it("names the window, else the host", () => {
    expect([hostResourceOf(" native_1 "), hostResourceOf(""), hostResourceOf(undefined)]).toEqual([
      "native_1",
      "host",
      "host",
    ]);
  });

  function gateDeps() {
    const workspaces = new FakeWorkspaces();
    const record = workspaces.add("env_1");
    const lines: string[] = [];
    const deps = {
      plan: plan([phase("p1", [])], { defaultExecutionTarget: { kind: "environment", environmentId: "env_1" } }),
      runId: "run_1",
      environments: workspaces,
      hostAccess: hostAccessFunctions,
      log: (line: string) => lines.push(line),
    };
    return { deps, record, lines };
  }

  it("a once grant is spent by the first host step that uses it", () => {
    const { deps, record } = gateDeps();
    const request = {
      environmentId: "env_1",
      missionId: "run_1",
      stepId: "open",
      capability: "host_window_read" as const,
      resourceId: "native_7",
      access: "read" as const,
    };
    record.bridgePolicy.grants.push(createGrant(request, "once"));
    const subject = { stepId: "s", action: "capture", windowId: "native_7" };
    const need = { capability: "host_window_read" as const, access: "read" as const };
    expect(checkHostGrant(deps, subject, need)).toBeNull();
    expect(checkHostGrant(deps, subject, need)).toBe(
      "environment_bridge_denied: host step s (capture on native_7) has no approved host_window_read grant. Add a host_bridge step first.",
    );
  });

  it("a workspace that no longer exists, and a host plan that needs nothing", () => {
    const { deps } = gateDeps();
    const need = { capability: "host_window_control" as const, access: "control" as const };
    const gone = {
      ...deps,
      plan: { ...deps.plan, defaultExecutionTarget: { kind: "environment" as const, environmentId: "env_x" } },
    };
    expect(checkHostGrant(gone, { stepId: "s", action: "click", windowId: "" }, need)).toBe(
      "environment_not_found: env_x",
    );
    const host = { ...deps, plan: plan([]) };
    expect(checkHostGrant(host, { stepId: "s", action: "click", windowId: "" }, need)).toBeNull();
  });
});
