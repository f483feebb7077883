import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hostOnlyRouter } from "./defaultCollaborators";
import { inertRunContext, type RunContextPort, type WorkspaceFileEntry } from "./enginePorts";
import { engineKit, phase, plan, step } from "./engine.testkit";
import { workspaceFileStem } from "./workspaceFileHandler";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function memoryFiles() {
  const files = new Map<string, string>();
  const recorded: [string, string, string][] = [];
  const port: RunContextPort = {
    ...inertRunContext,
    writeFile: async (_id, path, text) => {
      const relativePath = `files/${path}`;
      files.set(relativePath, text);
      return { path: `/ws/${relativePath}`, relativePath };
    },
    readFile: async (_id, path) => {
      const relativePath = `files/${path}`;
      const text = files.get(relativePath);
      if (text === undefined) throw new Error(`read ${relativePath}: no such file`);
      return { relativePath, text, bytes: text.length, truncated: false };
    },
    listFiles: async () =>
      [...files].map(([relativePath, text]): WorkspaceFileEntry => ({ relativePath, size: text.length })),
    recordExistingFile: async (_id, _mission, key, path, _text, context) => {
      recorded.push([key, path, context.source]);
      return null;
    },
  };
  return { port, recorded };
}

describe("workspace file steps", () => {
  it("write, read and list register captures the later steps can name", async () => {
    const files = memoryFiles();
    const kit = engineKit({
      router: { ...hostOnlyRouter, executeStep: async () => ({ success: true, timestamp: 0 }) },
      runContext: files.port,
    });
    kit.engine.loadPlan(
      plan(
        [
          phase("p1", [
            step("w", "write_workspace_file", { path: "Notes/Order Summary.md", content: "# Order 42" }),
            step("r", "workspace_read", { file: "Notes/Order Summary.md", storageKey: "again" }),
            step("l", "list_workspace_files", {}),
            step("use", "type", { text: "{{order_summary}} | {{again}} | {{workspace_files}}" }),
            step("missing", "read_workspace_file", { path: "nope.txt" }),
          ]),
        ],
        { defaultExecutionTarget: { kind: "environment", environmentId: "env_1" } },
      ),
    );
    await kit.engine.start();
    expect(kit.lines()).toEqual(
      expect.arrayContaining([
        "  → wrote 10 chars to workspace files/Notes/Order Summary.md → {{order_summary}}",
        "  → read 10 bytes from workspace files/Notes/Order Summary.md → {{again}}",
        "  → listed 1 workspace file(s) → {{workspace_files}}",
        "  → read_workspace_file failed: read files/nope.txt: no such file",
      ]),
    );
    expect(kit.traces[0].steps[3].runtimeParams.text).toBe(
      "# Order 42 | # Order 42 | files/Notes/Order Summary.md (10 bytes)",
    );
    expect(files.recorded).toEqual([
      ["order_summary", "files/Notes/Order Summary.md", "workspace_file_write"],
      ["again", "files/Notes/Order Summary.md", "workspace_file_read"],
    ]);
  });

  it.each([
    ["files/report.final.txt", "report_final"],
    ["a/b/", "b"],
    ["...", "file"],
    ["", "file"],
  ])("the stem of %j is %s", (path, stem) => {
    expect(workspaceFileStem(path)).toBe(stem);
  });
});
