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
    mkdirSync(join(root, "files", "reply"), { recursive: true });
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

  it.each([
    ["a file", "reply/a.txt", { bytes: 5, truncated: false, text: "hello" }, null],
    ["a file under the cap", "reply/a.txt", { bytes: 5, truncated: true, text: "he" }, 2],
    ["a missing file", "reply/none.txt", "reply/none.txt", null],
    ["a file below a missing folder", "nodir/x.txt", "nodir/x.txt", null],
    ["a file two missing folders down", "nodir/deeper/x.txt", "nodir/deeper/x.txt", null],
  ] as const)(
    "reads %s: keys path, bytes, truncated, text, or names the file",
    async (_name, relative, answer, cap) => {
      writeFileSync(join(root, "files", "reply", "a.txt"), "hello");
      const args = { environmentId: WS, relativePath: relative, ...(cap === null ? {} : { maxBytes: cap }) };
      const shown = join(root, "files", relative);
      if (typeof answer === "string") {
        await expect(invoke("environment_read_file", args)).rejects.toThrow(`read ${shown}: No such file or directory`);
        return;
      }
      const reply = await invoke<Record<string, unknown>>("environment_read_file", args);
      expect(Object.keys(reply)).toEqual(["path", "bytes", "truncated", "text"]);
      expect(reply).toEqual({ path: shown, ...answer });
    },
  );

  it("answers a granted host-file read with the same keys in the same order", async () => {
    const host = join(root, "files", "reply", "host.txt");
    writeFileSync(host, "host text");
    const reply = await invoke<Record<string, unknown>>("bridge_read_host_file", { path: host, grantResourceId: host });
    expect(Object.keys(reply)).toEqual(["path", "bytes", "truncated", "text"]);
    expect(reply).toEqual({ path: host, bytes: 9, truncated: false, text: "host text" });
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
