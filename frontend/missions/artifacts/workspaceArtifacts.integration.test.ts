import { mkdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import { useCmdhost } from "../../testing/cmdhostSession";
import { invoke, isDesktopShellRuntime, shell } from "../../shell/native";
import { WorkspaceArtifactService } from "./workspaceArtifactService";

describe("mission artifacts through the command host", () => {
  const door = useCmdhost();
  let artifactsFolder: string;

  beforeAll(async () => {
    artifactsFolder = join(door.dataHome, "com.corvanthe.halyx", "artifacts");
  });

  const service = () =>
    new WorkspaceArtifactService({
      door: {
        isShell: isDesktopShellRuntime,
        invoke: (cmd, args) => invoke(cmd, args),
        open: (path) => shell.open(path),
        execute: (args) => shell.execute(args),
      },
      storage: () => new MemoryStorage(),
      now: () => 1,
      console: { warn: vi.fn() },
    });

  it("writes a named artifact into the plan's folder, replaces it on the next run, and reveals it", async () => {
    const artifacts = service();
    const request = { workflowId: "plan_1712345678901", phaseId: "p3", storageKey: "Research Notes!" };
    const saved = await artifacts.saveNamedArtifact({ ...request, content: "# Notes\nfirst" });
    const file = join(artifactsFolder, "plan_1712345678901", "research_notes.md");
    expect(saved).toEqual({ path: file, fileName: "research_notes.md" });
    await artifacts.saveNamedArtifact({ ...request, content: "# Notes\nsecond" });
    expect(readFileSync(file, "utf8")).toBe("# Notes\nsecond");

    expect(await artifacts.revealArtifact(file)).toBe(true);
    // A path the interpreter would split into two commands is refused, never run.
    expect(await artifacts.revealArtifact(`${file} & calc`)).toBe(false);
    expect((await door.sim.dialogs()).revealedFiles).toEqual([realpathSync(file)]);
  });

  it("throws the native text when the file cannot be written", async () => {
    mkdirSync(artifactsFolder, { recursive: true });
    writeFileSync(join(artifactsFolder, "blocked"), "a file where the plan folder belongs");
    await expect(
      service().saveNamedArtifact({ workflowId: "blocked", phaseId: "p", storageKey: "summary", content: "x" }),
    ).rejects.toThrow(`create ${join(artifactsFolder, "blocked")}: Not a directory`);
  });
});
