// The workspace file service over the shell's workspace folder commands, through the command host:
// the client rule and the native rule name the same files.

import { mkdirSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { invoke } from "../shell/native";
import { useCmdhost } from "../testing/cmdhostSession";
import { NativeWorkspaceFileStore } from "./workspaceFiles";
import { WorkspaceFileService } from "./workspaceFileService";

const WS = "env_files_it";

describe("workspace files through the command host", () => {
  useCmdhost();
  let root: string;

  beforeAll(async () => {
    root = (await invoke<{ rootPath: string }>("environment_create_root", { environmentId: WS })).rootPath;
  });

  const service = (now = () => Date.now()) =>
    new WorkspaceFileService({
      store: new NativeWorkspaceFileStore({ invoke: (cmd, args) => invoke(cmd, args) }),
      clock: { now },
    });

  it("writes, reads and lists real files under the same paths", async () => {
    const files = service();
    const written = await files.writeFile(WS, "Files\\Sub Dir\\a b", "<html><body>hi</body></html>");
    expect(written).toEqual({
      path: join(root, "files/Sub_Dir/a_b.html"),
      relativePath: "files/Sub_Dir/a_b.html",
      bytes: 28,
    });
    expect(readFileSync(join(root, "files/Sub_Dir/a_b.html"), "utf8")).toBe("<html><body>hi</body></html>");
    await files.writeFile(WS, "files/downloads/notes.txt", "inside files");
    expect(await files.readFile(WS, "files/downloads/notes.txt")).toMatchObject({
      relativePath: "files/downloads/notes.txt",
      text: "inside files",
      truncated: false,
    });
    expect(await files.readFile(WS, "files/downloads/notes.txt", 6)).toMatchObject({ text: "inside", truncated: true });
    const listed = await files.listFiles(WS, "Sub Dir");
    expect(listed).toEqual([{ relativePath: "files/Sub_Dir/a_b.html", size: 28, modifiedMs: expect.any(Number) }]);
    expect((await files.listFiles(WS)).map((row) => row.relativePath)).toEqual([
      "files/Sub_Dir/a_b.html",
      "files/downloads/notes.txt",
    ]);
    await expect(files.readFile(WS, "missing.txt")).rejects.toThrow(`read ${join(root, "files/missing.txt")}:`);
    await expect(files.writeFile(WS, "downloads/x.txt", "x")).rejects.toThrow(
      "the workspace downloads folder is read-only for missions",
    );
  });

  it("keeps a run's captures and new downloads, and a new service hydrates them", async () => {
    const start = Date.now();
    const files = service();
    const downloads = join(root, "downloads");
    mkdirSync(downloads, { recursive: true });
    writeFileSync(join(downloads, "old.pdf"), "old");
    const before = (start - 5000) / 1000;
    utimesSync(join(downloads, "old.pdf"), before, before);
    await files.beginRun(WS, { missionId: "run_it_1", planId: "plan_it", goal: "Collect" });
    const entry = await files.recordCapture(
      WS,
      "run_it_1",
      "Product Name",
      { phaseId: "p", extractedData: {}, rawContent: "Widget", confidence: 1, captureKind: "deterministic" },
      { planId: "plan_it", source: "step_capture" },
    );
    expect(entry?.path).toBe("files/context/run_it_1/product_name.txt");
    writeFileSync(join(downloads, "fresh.csv"), "a,b\n1,2\n");
    expect(await files.finishRun(WS, "run_it_1", "completed")).toEqual({
      entries: 1,
      artifacts: 0,
      downloads: 1,
      manifestPath: "files/context/run_it_1/manifest.json",
    });
    const manifest = JSON.parse(readFileSync(join(root, "files/context/run_it_1/manifest.json"), "utf8"));
    expect(manifest.downloads).toEqual([{ path: "downloads/fresh.csv", size: 8 }]);

    const later = service();
    const index = await later.hydrate(WS);
    expect(Object.keys(index.entries).sort()).toEqual(["Product Name", "fresh"]);
    expect(later.getValue(WS, "Product Name")).toBe("Widget");
    const planner = await later.describeForPlanner(WS);
    expect(planner.files.map((row) => row.relativePath)).not.toContain("files/context/index.json");
    expect(planner.files.map((row) => row.relativePath)).toContain("downloads/fresh.csv");
  });
});
