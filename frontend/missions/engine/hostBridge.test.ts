import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectiveExecutionTarget } from "../../plan/executionTarget";
import { hostOnlyRouter } from "./defaultCollaborators";
import type { StepRouter } from "./engineDeps";
import { hostAccessFunctions } from "./enginePorts";
import { FakeWorkspaces, capture, engineKit, output, phase, plan, step } from "./engine.testkit";
import type { FailurePolicy, MissionStep } from "../../plan/planTypes";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const workspaceRouter: StepRouter = {
  executeStep: async (routed, context) =>
    effectiveExecutionTarget(context.plan, context.phase, routed).kind === "host"
      ? hostOnlyRouter.executeStep(routed, context)
      : {
          success: true,
          timestamp: 0,
          execution: { scope: "environment", environmentId: "env_1", driverId: "cdp-browser" },
        },
  resetRepairBudget: () => undefined,
};

function workspaceKit() {
  const workspaces = new FakeWorkspaces();
  workspaces.add("env_1", "Research");
  const kit = engineKit({ router: workspaceRouter, environments: workspaces, hostAccess: hostAccessFunctions });
  return { ...kit, workspaces };
}

function bridgePlan(steps: MissionStep[], failurePolicy: FailurePolicy = "abort") {
  return plan(
    [
      phase("p1", [step("read", "navigate", { url: "x" }, { outputCapture: capture("where") })]),
      phase("p2", steps, { failurePolicy }),
    ],
    { defaultExecutionTarget: { kind: "environment", environmentId: "env_1" } },
  );
}

const readReport = step("br", "host_bridge", { capability: "host_file_read", path: "{{where}}", reason: "the report" });

describe("host-bridge requests", () => {
  it("asks for the resolved resource, and approve once grants exactly that resource to the native read", async () => {
    const kit = workspaceKit();
    kit.native.isShell = () => true;
    kit.native.invoke.mockImplementation(async (_cmd: string, args: Record<string, unknown>) => ({
      path: args.path,
      bytes: 12,
      truncated: false,
      text: "report body.",
    }));
    kit.captures.set("where", output("C:\\Users\\me\\report.txt"));
    kit.engine.loadPlan(bridgePlan([readReport, step("use", "type", { text: "{{bridge_br}}" })]));
    await kit.engine.start();
    const state = kit.engine.getState();
    expect(state).toMatchObject({
      status: "approval_needed",
      pauseKind: "host_bridge",
      pendingBridge: {
        stepId: "br",
        environmentId: "env_1",
        environmentName: "Research",
        capability: "host_file_read",
        resourceId: "C:\\Users\\me\\report.txt",
        access: "read",
        reason: "the report",
      },
    });
    expect(kit.lines()).toContain(
      "Research wants a host resource: host_file_read (read) on C:\\Users\\me\\report.txt — the report. Allow once / for this mission / always, or deny.",
    );
    expect(kit.workspaces.audit.map((event) => event.type)).toEqual(["bridge_requested"]);
    expect(kit.engine.getState().plan?.phases[1].steps[0].params.path).toBe("{{where}}");

    kit.engine.approve({ bridgeDuration: "once" });
    await kit.engine.settled();
    expect(kit.lines()).toContain("Host access allowed (once): host_file_read on C:\\Users\\me\\report.txt.");
    const [grant] = kit.workspaces.granted;
    expect(grant).toMatchObject({ resourceId: "C:\\Users\\me\\report.txt", duration: "once" });
    // Spent by the read, then pruned with the finished run.
    expect(kit.workspaces.records.get("env_1")!.bridgePolicy.grants).toEqual([]);
    expect(kit.native.invoke).toHaveBeenCalledWith("bridge_read_host_file", {
      path: "C:\\Users\\me\\report.txt",
      grantResourceId: grant.resourceId,
      maxBytes: null,
    });
    expect(kit.workspaces.receipts.map((receipt) => [receipt.operation, receipt.result, receipt.grantId])).toEqual([
      ["host_file_read", "completed", grant.grantId],
    ]);
    expect(kit.lines()).toContain("  → read 12 bytes from C:\\Users\\me\\report.txt → {{bridge_br}}");
    expect(kit.calls).toEqual([]);
    const bridgeTrace = kit.traces[0].steps.find((entry) => entry.stepId === "br")!;
    expect(bridgeTrace.execution).toMatchObject({ scope: "environment", driverId: "host-bridge" });
    expect(bridgeTrace.execution?.bridgeReceiptId).toBe(kit.workspaces.receipts[0].receiptId);
    expect(kit.engine.getState().status).toBe("completed");
  });

  it("deny records a receipt, logs the refusal and fails the step as a policy failure", async () => {
    const kit = workspaceKit();
    kit.captures.set("where", output("C:\\secret.txt"));
    kit.engine.loadPlan(bridgePlan([readReport], "retry"));
    await kit.engine.start();
    kit.engine.denyBridge();
    await kit.engine.settled();
    expect(kit.workspaces.receipts.map((receipt) => [receipt.operation, receipt.result, receipt.resourceId])).toEqual([
      ["request", "denied", "C:\\secret.txt"],
    ]);
    expect(kit.lines()).toContain("Host access denied: host_file_read on C:\\secret.txt. No host data was copied.");
    expect(kit.lines()).toContain("  → environment_bridge_denied: the user denied host_file_read on C:\\secret.txt.");
    expect(kit.lines()).toContain("Workflow failed — host access denied (policy failure).");
    expect(kit.lines()).not.toContain("Workflow failed — step retries exhausted (failure policy: retry).");
    expect(kit.native.invoke).not.toHaveBeenCalled();
    expect(kit.engine.getState().status).toBe("failed");
  });

  it("outside the desktop shell a file read fails without touching the host", async () => {
    const kit = workspaceKit();
    kit.captures.set("where", output("C:\\a.txt"));
    kit.engine.loadPlan(bridgePlan([readReport]));
    await kit.engine.start();
    kit.engine.approve();
    await kit.engine.settled();
    expect(kit.lines()).toContain("  → host file bridge needs the desktop app");
    expect(kit.workspaces.receipts.at(-1)).toMatchObject({ operation: "host_file_read", result: "failed" });
    expect(kit.engine.getState().status).toBe("failed");
  });

  it("a write sends the grant's resource beside the path; a clipboard import becomes a capture", async () => {
    const kit = workspaceKit();
    kit.native.isShell = () => true;
    kit.native.invoke.mockImplementation(async (_cmd: string, args: Record<string, unknown>) => args.path);
    kit.captures.set("where", output("c:/users/me/out.txt"));
    kit.engine.loadPlan(
      bridgePlan([
        step("wr", "host_bridge", { capability: "host_file_write", path: "{{where}}", content: "hello" }),
        step("clip", "host_bridge", { capability: "clipboard_import", resourceId: "clipboard", storageKey: "pasted" }),
        step("use", "type", { text: "{{pasted}}" }),
      ]),
    );
    await kit.engine.start();
    kit.engine.approve();
    await kit.engine.settled();
    expect(kit.engine.getState().pendingBridge?.capability).toBe("clipboard_import");
    kit.engine.approve({ bridgeDuration: "persistent" });
    await kit.engine.settled();
    expect(kit.native.invoke).toHaveBeenCalledWith("bridge_write_host_file", {
      path: "c:/users/me/out.txt",
      grantResourceId: "c:/users/me/out.txt",
      contents: "hello",
    });
    expect(kit.workspaces.receipts.map((receipt) => [receipt.operation, receipt.artifactRefs])).toEqual([
      ["host_file_write", ["c:/users/me/out.txt"]],
      ["clipboard_import", undefined],
    ]);
    expect(kit.lines()).toContain("  → imported 14 chars from the host clipboard → {{pasted}}");
    expect(kit.traces[0].steps.at(-1)?.runtimeParams.text).toBe("clipboard text");
    // A persistent grant outlives the run; the spent once grant does not.
    expect(kit.workspaces.records.get("env_1")!.bridgePolicy.grants.map((grant) => grant.duration)).toEqual([
      "persistent",
    ]);
  });

  it("a malformed request and a host-targeted bridge step are policy failures", async () => {
    const kit = workspaceKit();
    kit.captures.set("where", output("x"));
    kit.engine.loadPlan(
      bridgePlan(
        [
          step("bad", "host_bridge", { capability: "host_file_read", path: "relative/path.txt" }),
          step(
            "host",
            "host_bridge",
            { capability: "clipboard_import", resourceId: "clip" },
            { executionTarget: { kind: "host" } },
          ),
        ],
        "skip",
      ),
    );
    await kit.engine.start();
    expect(kit.lines()).toContain("  → environment_bridge_denied: malformed host_bridge request.");
    expect(kit.lines()).toContain("  → host_bridge is only meaningful for a Private Workspace step.");
    expect(kit.engine.getState().status).toBe("completed");
  });
});

describe("the host-step gate in a workspace mission", () => {
  it("refuses host input without a host_window_control grant, and allows it after the bridge step", async () => {
    const kit = workspaceKit();
    kit.captures.set("where", output("x"));
    const hostClick = step("click", "click", { windowId: "native_7" }, { executionTarget: { kind: "host" } });
    kit.engine.loadPlan(bridgePlan([hostClick], "ask_user"));
    await kit.engine.start();
    expect(kit.lines()).toContain(
      "  → environment_bridge_denied: host step click (click on native_7) has no approved host_window_control grant. Add a host_bridge step first.",
    );
    expect(kit.calls).toEqual([]);

    const granted = workspaceKit();
    granted.captures.set("where", output("x"));
    granted.engine.loadPlan(
      bridgePlan([step("open", "host_bridge", { capability: "host_window_control", windowId: "native_7" }), hostClick]),
    );
    await granted.engine.start();
    expect(granted.engine.getState().pendingBridge?.access).toBe("control");
    granted.engine.approve({ bridgeDuration: "mission" });
    await granted.engine.settled();
    expect(granted.lines()).toContain(
      "  → host window native_7 may now be used by host-targeted steps in this mission",
    );
    expect(granted.calls.map((call) => call.action)).toEqual(["click"]);
    expect(granted.engine.getState().status).toBe("completed");
    // Mission grants end with the run.
    expect(granted.workspaces.records.get("env_1")!.bridgePolicy.grants).toEqual([]);
  });

  it.each([
    ["a host capture", "host_window_control", step("c", "click", {}, { outputCapture: capture("t", "screen_read") })],
    ["a host wait_for", "host_window_read", step("w", "wait_for", { windowId: "native_7" })],
    [
      "a host clipboard read",
      "host_window_control",
      step("k", "keys", {}, { outputCapture: capture("t", "clipboard") }),
    ],
  ])("%s needs its grants (%s first)", async (_name, capability, hostStep) => {
    const kit = workspaceKit();
    kit.captures.set("where", output("x"));
    kit.engine.loadPlan(bridgePlan([{ ...hostStep, executionTarget: { kind: "host" } }], "skip"));
    await kit.engine.start();
    expect(kit.lines().some((line) => line.includes(`has no approved ${capability} grant`))).toBe(true);
    expect(kit.calls).toEqual([]);
  });

  it("refuses a command on any target of a workspace mission", async () => {
    const kit = workspaceKit();
    kit.captures.set("where", output("x"));
    kit.engine.loadPlan(
      bridgePlan([step("sh", "shell", { command: "whoami" }, { executionTarget: { kind: "host" } })]),
    );
    await kit.engine.start();
    expect(kit.engine.getState().status).toBe("failed");
    expect(kit.engine.getState().pauseKind).toBeUndefined();
    expect(kit.lines()).toContain(
      "  → environment_shell_denied: sh runs a command in a Private Workspace mission; shell, exec and code are not permitted there.",
    );
  });
});
