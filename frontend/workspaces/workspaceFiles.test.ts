import { describe, expect, it } from "vitest";
import { MemoryWorkspaceFileStore, NativeWorkspaceFileStore, checkWorkspacePath } from "./workspaceFiles";

describe("the workspace path rule", () => {
  it.each([
    ["notes.txt", "files/notes.txt", "files", "notes.txt"],
    ["files/downloads/notes.txt", "files/downloads/notes.txt", "files", "notes.txt"],
    ["Files\\Sub Dir\\a b.txt", "files/Sub_Dir/a_b.txt", "files", "a_b.txt"],
    ["  //a//b/ ", "files/a/b", "files", "b"],
    ["DOWNLOADS/report.pdf", "downloads/report.pdf", "downloads", "report.pdf"],
    ["downloads", "downloads", "downloads", ""],
    ["files", "files", "files", ""],
    ["x😀.txt", "files/x__.txt", "files", "x__.txt"],
    ["a/.hidden/v1.2-final_b.md", "files/a/.hidden/v1.2-final_b.md", "files", "v1.2-final_b.md"],
  ])("%j → %s", (path, relativePath, base, fileName) => {
    expect(checkWorkspacePath(path)).toEqual({ relativePath, base, fileName });
  });

  it.each([
    ["", "a workspace path is required"],
    ["   ", "a workspace path is required"],
    ["/\\//", "a workspace path is required"],
    [
      "C:\\Users\\me\\x.txt",
      "workspace paths are relative to the workspace files folder, not host paths: C:\\Users\\me\\x.txt",
    ],
    ["notes:alt", "workspace paths are relative to the workspace files folder, not host paths: notes:alt"],
    ["../secret.txt", "refusing workspace path with traversal: ../secret.txt"],
    ["files/a/.../b", "refusing workspace path with traversal: files/a/.../b"],
    ["a\\ .. \\b", "refusing workspace path with traversal: a\\ .. \\b"],
  ])("%j fails with %j", (path, message) => {
    expect(() => checkWorkspacePath(path)).toThrow(message);
  });
});

describe("the in-memory store", () => {
  const store = () => {
    let now = 5000;
    const memory = new MemoryWorkspaceFileStore({ now: () => now++ });
    return memory;
  };

  it("writes under the rule, reads back under the same path, and never writes downloads", async () => {
    const files = store();
    expect(await files.write("ws", "files/downloads/notes.txt", "héllo")).toEqual({
      path: "memory://ws/files/downloads/notes.txt",
      relativePath: "files/downloads/notes.txt",
      bytes: 6,
    });
    await expect(files.read("ws", "downloads/../x")).rejects.toThrow("refusing workspace path with traversal");
    await expect(files.read("ws", "downloads/notes.txt")).rejects.toThrow("read downloads/notes.txt: no such file");
    expect(await files.read("ws", "files/downloads/notes.txt")).toMatchObject({ text: "héllo", truncated: false });
    await expect(files.write("ws", "downloads/x.txt", "x")).rejects.toThrow(
      "the workspace downloads folder is read-only for missions",
    );
    await expect(files.write("ws", "files", "x")).rejects.toThrow("a workspace file needs a file name");
    // Workspaces do not share files.
    await expect(files.read("other", "notes.txt")).rejects.toThrow("read files/notes.txt: no such file");
  });

  it("cuts a read at the cap and lists a path and what is under it, sorted", async () => {
    const files = store();
    await files.write("ws", "b.txt", "0123456789");
    await files.write("ws", "a/one.txt", "1");
    await files.write("ws", "ab.txt", "not under a");
    files.put("ws", "downloads/report.pdf", "pdf");
    expect(await files.read("ws", "b.txt", 4)).toMatchObject({ text: "0123", bytes: 4, truncated: true });
    expect((await files.list("ws")).map((row) => row.relativePath)).toEqual([
      "downloads/report.pdf",
      "files/a/one.txt",
      "files/ab.txt",
      "files/b.txt",
    ]);
    expect(await files.list("ws", "a")).toEqual([{ relativePath: "files/a/one.txt", size: 1, modifiedMs: 5001 }]);
    expect(await files.list("ws", "files/b.txt")).toHaveLength(1);
  });
});

describe("the native store", () => {
  it("passes the checked paths and optional arguments, and refuses a reply of the wrong shape", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    const replies: unknown[] = [
      { path: "/data/ws/files/a.txt", relativePath: "files/a.txt", bytes: 1 },
      { path: "/data/ws/files/a.txt", bytes: 1, truncated: false, text: "a" },
      [{ relativePath: "files/a.txt", size: 1, modifiedMs: 9 }, { relativePath: 7 }, null],
      { text: 5 },
    ];
    const store = new NativeWorkspaceFileStore({
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        return replies.shift();
      },
    });
    await store.write("ws", "files/a.txt", "a");
    expect(await store.read("ws", "files/a.txt")).toMatchObject({ text: "a" });
    expect(await store.list("ws")).toEqual([{ relativePath: "files/a.txt", size: 1, modifiedMs: 9 }]);
    await expect(store.read("ws", "files/a.txt", 10)).rejects.toThrow(
      "environment_read_file: the shell's reply is malformed",
    );
    expect(calls).toEqual([
      ["environment_write_file", { environmentId: "ws", relativePath: "files/a.txt", contents: "a" }],
      ["environment_read_file", { environmentId: "ws", relativePath: "files/a.txt", maxBytes: null }],
      ["environment_list_files", { environmentId: "ws", sub: null }],
      ["environment_read_file", { environmentId: "ws", relativePath: "files/a.txt", maxBytes: 10 }],
    ]);
  });
});
