import { describe, expect, it, vi } from "vitest";
import { saveAnswerText, saveTextFile } from "./saveTextFile";

describe("saveTextFile", () => {
  it.each([
    {
      what: "the name the shell wrote",
      call: async () => "export (1).json",
      answer: { ok: true, name: "export (1).json" },
      notice: "Saved export (1).json to Downloads.",
    },
    {
      what: "the shell's error",
      call: async () => Promise.reject("save export.json in /home/u/Downloads: Read-only file system"),
      answer: { ok: false, error: "save export.json in /home/u/Downloads: Read-only file system" },
      notice: "Could not save export.json: save export.json in /home/u/Downloads: Read-only file system",
    },
    {
      what: "an answer without a name",
      call: async () => null,
      answer: { ok: false, error: "the shell answered no file name" },
      notice: "Could not save export.json: the shell answered no file name",
    },
    {
      what: "the page outside the desktop app",
      call: async () => Promise.reject(new Error("This needs the Corvanthe Halyx desktop app.")),
      answer: { ok: false, error: "This needs the Corvanthe Halyx desktop app." },
      notice: "Could not save export.json: This needs the Corvanthe Halyx desktop app.",
    },
  ])("answers $what", async ({ call, answer, notice }) => {
    const spy = vi.fn(call);
    const got = await saveTextFile("export.json", "{}", spy);
    expect(spy).toHaveBeenCalledWith("save_download_file", { fileName: "export.json", contents: "{}" });
    expect(got).toEqual(answer);
    expect(saveAnswerText("export.json", got)).toBe(notice);
  });
});
