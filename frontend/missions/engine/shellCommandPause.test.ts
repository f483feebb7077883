import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RepairResult } from "./verificationPort";
import { inertVerification } from "./verificationPort";
import { capture, engineKit, failing, output, phase, plan, step } from "./engine.testkit";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("shell, exec and code steps wait for the user", () => {
  it("pauses with the exact command, approve runs it once, and the run completes", async () => {
    const kit = engineKit();
    kit.engine.loadPlan(plan([phase("p1", [step("sh", "shell", { command: "echo done" }), step("s2", "click")])]));
    await kit.engine.start();
    const state = kit.engine.getState();
    expect(state).toMatchObject({
      status: "approval_needed",
      pauseKind: "shell_command",
      pendingCommand: { stepId: "sh", action: "shell", command: "echo done" },
    });
    expect(kit.lines()).toContain("Approval needed to run a command (sh): echo done");
    expect(kit.calls).toEqual([]);
    kit.engine.approve();
    await kit.engine.settled();
    expect(kit.calls).toEqual([
      { action: "shell", params: { command: "echo done" } },
      { action: "click", params: {} },
    ]);
    expect(kit.engine.getState().status).toBe("completed");
    expect(kit.engine.getState().pendingCommand).toBeUndefined();
  });

  it("an approval is spent: a later run asks again; skip passes over, stop cancels", async () => {
    const kit = engineKit();
    kit.engine.loadPlan(plan([phase("p1", [step("sh", "exec", { command: "dir" })])]));
    await kit.engine.start();
    kit.engine.approve();
    await kit.engine.settled();
    await kit.engine.start();
    expect(kit.engine.getState().pauseKind).toBe("shell_command");
    kit.engine.skipFailedStepAndContinue();
    await kit.engine.settled();
    expect(kit.engine.getState().status).toBe("completed");
    expect(kit.calls).toHaveLength(1);
    await kit.engine.start();
    kit.engine.stop();
    expect(kit.engine.getState()).toMatchObject({ status: "idle" });
    expect(kit.engine.getState().pendingCommand).toBeUndefined();
    expect(kit.calls).toHaveLength(1);
  });

  it("refuses a command built from a placeholder, whichever param holds it", async () => {
    const kit = engineKit();
    kit.captures.set("notes", output("rm -rf /"));
    kit.engine.loadPlan(
      plan([
        phase("p1", [step("read", "click", {}, { outputCapture: capture("notes") })]),
        phase(
          "p2",
          [
            step("sh", "shell", { command: "echo {{notes}}" }),
            step("sh2", "click", { type: "code", shell: "{{ notes | trim }}" }),
          ],
          { failurePolicy: "skip" },
        ),
      ]),
    );
    await kit.engine.start();
    expect(kit.calls.map((call) => call.action)).toEqual(["click"]);
    const failures = kit.traces[0].steps.filter((entry) => !entry.success).map((entry) => entry.stepId);
    expect(failures).toEqual(["sh", "sh2"]);
    expect(kit.traces[0].steps[2].runtimeParams.shell).toBe("{{ notes | trim }}");
    expect(kit.lines()).toContain("  → command_placeholder_refused: sh would build its command from {{notes}}");
    expect(kit.lines()).toContain("  → command_placeholder_refused: sh2 would build its command from {{notes}}");
  });

  it("a command placeholder refusal and a forEach command are policy failures with their messages", async () => {
    const messages: string[] = [];
    const kit = engineKit({
      verification: {
        ...inertVerification,
        async tryRepair(_host, _phase, _step, failed): Promise<RepairResult> {
          messages.push(failed.lastMessage ?? "");
          return { repaired: false, outcome: failed };
        },
      },
    });
    kit.captures.set("rows", output("a\nb"));
    kit.engine.loadPlan(
      plan([
        phase("p0", [step("read", "click", {}, { outputCapture: capture("rows") })]),
        phase("p1", [step("loop", "shell", { command: "echo hi" })], {
          forEach: { itemsFrom: "rows", as: "row", mode: "lines" },
          failurePolicy: "abort",
        }),
      ]),
    );
    await kit.engine.start();
    expect(kit.engine.getState().status).toBe("failed");
    expect(messages).toEqual([]);
    expect(kit.traces[0].steps.at(-1)).toMatchObject({ stepId: "loop", success: false });
    expect(kit.lines()).toContain("  → command_needs_approval: loop runs a command inside a forEach phase");
    expect(kit.lines()).toContain("Workflow failed (abort policy).");
  });

  it("a repair that turns a step into a command pauses before it runs", async () => {
    const kit = engineKit({
      verification: {
        ...inertVerification,
        async tryRepair(host, phaseOf, stepOf, failed) {
          const repaired = host.applyRepair(phaseOf, stepOf, {
            repairedAction: "shell",
            repairedParams: { command: "start notepad", __dialogBound: true },
            note: "use a command",
          });
          const outcome = await host.redispatch(phaseOf, repaired);
          return { repaired: outcome.success, outcome: outcome.pause ? outcome : { ...failed } };
        },
      },
    });
    kit.answers.set("click", failing("not found"));
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click", { windowId: "native_1" })])]));
    await kit.engine.start();
    expect(kit.engine.getState()).toMatchObject({
      pauseKind: "shell_command",
      pendingCommand: { stepId: "s1", action: "shell", command: "start notepad" },
    });
    expect(kit.engine.getState().plan?.phases[0].steps[0]).toMatchObject({
      action: "shell",
      params: { windowId: "native_1", command: "start notepad" },
    });
    kit.engine.approve();
    await kit.engine.settled();
    expect(kit.calls.at(-1)).toEqual({ action: "shell", params: { windowId: "native_1", command: "start notepad" } });
  });
});
