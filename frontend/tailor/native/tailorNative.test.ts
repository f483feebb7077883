import { describe, expect, it, vi } from "vitest";

import type { EventHandler } from "../../shell/native";
import {
  DROP_EVENT,
  READ_NEEDS_APP,
  SCAN_NEEDS_APP,
  UNZIP_NEEDS_APP,
  type ShellDoor,
  createTailorNative,
} from "./tailorNative";

function door(isShell: boolean, answers: Record<string, unknown | ((args: unknown) => unknown)> = {}) {
  const calls: { cmd: string; args: unknown }[] = [];
  const handlers: EventHandler[] = [];
  const opened: string[] = [];
  const shell: ShellDoor = {
    isShell: () => isShell,
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer;
      return typeof answer === "function" ? answer(args) : answer;
    },
    listen: async (_event, handler) => {
      handlers.push(handler);
      return () => handlers.splice(handlers.indexOf(handler), 1);
    },
    open: async (target) => void opened.push(target),
  };
  const emit = (payload: unknown) => handlers.forEach((h) => h({ event: DROP_EVENT, payload }));
  return { shell, calls, handlers, opened, emit };
}

describe("tailorNative outside the desktop shell", () => {
  it("answers the fixed fallbacks without calling the shell", async () => {
    const d = door(false);
    const native = createTailorNative(d.shell);
    expect(native.isAvailable()).toBe(false);
    expect(await native.pickPaths("folder")).toEqual([]);
    expect(await native.allowPaths(["/a"])).toBe(0);
    expect(await native.scanPaths(["/a", "/b"], [])).toEqual({
      files: [],
      skipped: [
        { path: "/a", reason: SCAN_NEEDS_APP },
        { path: "/b", reason: SCAN_NEEDS_APP },
      ],
      directories: [],
      truncated: false,
    });
    await expect(native.readBytes("/a")).rejects.toThrow(READ_NEEDS_APP);
    await expect(native.unzip("/a.zip", "zip_1")).rejects.toThrow(UNZIP_NEEDS_APP);
    expect(await native.corpusStats()).toBeNull();
    expect(await native.revealPath("/a")).toBe(false);
    expect(await native.openPath("/a.txt")).toBe(false);
    native.onDropPaths(() => undefined)();
    expect(d.calls).toEqual([]);
    expect(d.handlers).toEqual([]);
  });
});

describe("tailorNative inside the desktop shell", () => {
  it("sends the caps with every scan, read and expansion", async () => {
    const d = door(true, { tailor_scan_paths: { files: [], skipped: [], directories: [], truncated: false } });
    const native = createTailorNative(d.shell);
    await native.scanPaths(["/docs"], ["*.exe"]);
    await native.readBytes("/docs/a.txt").catch(() => undefined);
    await native.unzip("/a.zip", "zip_1").catch(() => undefined);
    await native.unzip("/a.zip", "zip_1_n", 1000).catch(() => undefined);
    expect(d.calls.map((c) => c.args)).toEqual([
      { paths: ["/docs"], maxDepth: 8, maxFiles: 2000, maxFileBytes: 26_214_400, ignore: ["*.exe"] },
      { path: "/docs/a.txt", maxBytes: 26_214_400 },
      { path: "/a.zip", destId: "zip_1", maxTotalBytes: 524_288_000, maxEntryBytes: 26_214_400 },
      { path: "/a.zip", destId: "zip_1_n", maxTotalBytes: 1000, maxEntryBytes: 26_214_400 },
    ]);
  });

  it.each([
    ["a byte array", new Uint8Array([1, 2, 3])],
    ["a binary buffer", new Uint8Array([1, 2, 3]).buffer],
    ["a list of numbers", [1, 2, 3]],
  ])("reads %s as bytes", async (_kind, reply) => {
    const native = createTailorNative(door(true, { tailor_read_bytes: reply }).shell);
    expect([...(await native.readBytes("/a"))]).toEqual([1, 2, 3]);
  });

  it("refuses a reply that holds no bytes", async () => {
    const native = createTailorNative(door(true, { tailor_read_bytes: { not: "bytes" } }).shell);
    await expect(native.readBytes("/a")).rejects.toThrow("no bytes");
  });

  it("passes command failures through, and answers the quiet fallbacks where the table has them", async () => {
    const failing = new Error("boom");
    const d = door(true, {
      tailor_allow_paths: failing,
      tailor_corpus_stats: failing,
      tailor_reveal_path: failing,
      tailor_corpus_read: null,
    });
    const native = createTailorNative(d.shell);
    expect(await native.allowPaths([])).toBe(0);
    expect(await native.allowPaths(["/a"])).toBe(0);
    expect(await native.corpusStats()).toBeNull();
    expect(await native.revealPath("/a")).toBe(false);
    expect(await native.corpusRead("k")).toBeNull();
    expect(d.calls.map((c) => c.cmd)).toEqual([
      "tailor_allow_paths",
      "tailor_corpus_stats",
      "tailor_reveal_path",
      "tailor_corpus_read",
    ]);
  });

  it("reads the native base path as the corpus location", async () => {
    const native = createTailorNative(
      door(true, { tailor_corpus_stats: { files: 2, bytes: 30, basePath: "/data/tailor" } }).shell,
    );
    expect(await native.corpusStats()).toEqual({ files: 2, bytes: 30, location: "/data/tailor" });
  });

  it.each([
    ["/docs/report.pdf", true],
    ["/docs/setup.BAT", false],
    ["/docs/shortcut.lnk", false],
    ["C:\\docs\\tool.ps1", false],
    ["/docs/page.hta", false],
    ["/docs/notes", true],
  ])("opens %s only when it is not runnable", async (path, opens) => {
    const d = door(true);
    const native = createTailorNative(d.shell);
    expect(await native.openPath(path)).toBe(opens);
    expect(d.opened).toEqual(opens ? [path] : []);
  });

  it("hands over drops with paths only, until unsubscribed", async () => {
    const d = door(true);
    const native = createTailorNative(d.shell);
    const handler = vi.fn();
    const stop = native.onDropPaths(handler);
    await Promise.resolve();
    d.emit({ type: "over", paths: ["/a"] });
    d.emit({ type: "drop", paths: [] });
    d.emit({ type: "drop", paths: "nope" });
    d.emit(null);
    d.emit({ type: "drop", paths: ["/a", 3, "/b"] });
    expect(handler.mock.calls).toEqual([[["/a", "/b"]]]);
    stop();
    d.emit({ type: "drop", paths: ["/c"] });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(d.handlers).toEqual([]);
  });
});
