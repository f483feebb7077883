import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IndexOnlyArtifactSink } from "./defaultCollaborators";
import type { ArtifactSink } from "./engineDeps";
import { capture, engineKit, output, phase, plan, step } from "./engine.testkit";
import { SAVE_ARTIFACT_EMPTY } from "./saveArtifactHandler";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function artifactPlan(params: Record<string, unknown>) {
  return plan([
    phase("p1", [step("read", "click", {}, { outputCapture: capture("notes") })]),
    phase("p2", [step("save", "save_artifact", params)], { failurePolicy: "abort" }),
  ]);
}

describe("save_artifact steps", () => {
  it("outside the shell the artifact is kept in the index only, with the substituted content", async () => {
    const sink = new IndexOnlyArtifactSink();
    const kit = engineKit({ artifacts: sink });
    kit.captures.set("notes", output("Grand total $1,234.50"));
    kit.engine.loadPlan(artifactPlan({ name: " summary ", content: "Total: {{notes | number}}" }));
    await kit.engine.start();
    expect(kit.engine.getState().status).toBe("completed");
    expect(sink.named).toEqual([
      {
        workflowId: "plan_1",
        phaseId: "p2",
        storageKey: "summary",
        content: "Total: 1234.50",
        sourceApplication: "Sim Browser",
        origin: { scope: "host", driverId: "windows-native" },
        fileName: "summary.txt",
      },
    ]);
    expect(kit.lines()).toContain('Artifact saved "summary" (index only — no filesystem) (14 chars)');
  });

  it("a native write error fails the step with its message", async () => {
    const sink: ArtifactSink = {
      saveArtifactFromPhase: async () => undefined,
      saveNamedArtifact: async () => Promise.reject(new Error("write /data/summary.txt: No space left on device")),
    };
    const kit = engineKit({ artifacts: sink });
    kit.captures.set("notes", output("x"));
    kit.engine.loadPlan(artifactPlan({ storageKey: "summary", text: "body" }));
    await kit.engine.start();
    expect(kit.lines()).toContain("  → save_artifact failed: write /data/summary.txt: No space left on device");
    expect(kit.engine.getState().status).toBe("failed");
  });

  it("reports the written path", async () => {
    const saved = { path: "/home/u/artifacts/plan_1/save.txt", fileName: "save.txt" };
    const kit = engineKit({
      artifacts: { saveArtifactFromPhase: async () => undefined, saveNamedArtifact: async () => saved },
    });
    kit.captures.set("notes", output("x"));
    kit.engine.loadPlan(artifactPlan({ content: "body" }));
    await kit.engine.start();
    expect(kit.lines()).toContain("Artifact saved /home/u/artifacts/plan_1/save.txt (4 chars)");
  });

  it("blank content fails; an unresolved placeholder is written as is", async () => {
    const kit = engineKit();
    kit.captures.set("notes", output("x"));
    kit.engine.loadPlan(artifactPlan({ name: "a", content: "   " }));
    await kit.engine.start();
    expect(kit.lines()).toContain(`  → ${SAVE_ARTIFACT_EMPTY}`);
    expect(kit.engine.getState().status).toBe("failed");

    const sink = new IndexOnlyArtifactSink();
    const kept = engineKit({ artifacts: sink });
    kept.captures.set("notes", output("x"));
    kept.engine.loadPlan(artifactPlan({ content: "{{nothing}}" }));
    await kept.engine.start();
    expect(sink.named[0]).toMatchObject({ storageKey: "save", content: "{{nothing}}" });
  });
});

describe("workspace file steps", () => {
  it("outside a workspace mission they are a policy failure", async () => {
    const kit = engineKit();
    kit.engine.loadPlan(plan([phase("p1", [step("w", "save_workspace_file", { path: "a.txt", content: "x" })])]));
    await kit.engine.start();
    expect(kit.lines()).toContain(
      "  → missing_environment_target: write_workspace_file works only in a Private Workspace mission (this plan runs on My Desktop). Use save_artifact for a deliverable, or switch the left panel to a Private Workspace and recompile.",
    );
  });
});
