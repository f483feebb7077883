import { describe, expect, it } from "vitest";
import { type ClassifiedWindow, windowClassOf, windowGroupOf, windowRankOf } from "./windowClasses";

const window = (title: string, processName: string, extra: Partial<ClassifiedWindow> = {}): ClassifiedWindow => ({
  title,
  processName,
  bounds: { width: 800, height: 600 },
  minimized: false,
  ...extra,
});

describe("window classes", () => {
  it.each([
    ["an empty title", window("", "notepad.exe"), "background"],
    ["a bracketed title", window("[Hidden helper]", "notepad.exe"), "background"],
    ["a one-pixel window", window("Tool", "app.exe", { bounds: { width: 1, height: 500 } }), "background"],
    [
      "a minimised one-pixel window",
      window("Tool", "app.exe", { bounds: { width: 0, height: 0 }, minimized: true }),
      "app",
    ],
    ["a shell process", window("Widgets", "Widgets.exe"), "background"],
    ["a browser process", window("Inbox", " Chrome.EXE "), "browser"],
    ["opera gx", window("Start", "opera_gx.exe"), "browser"],
    ["a browser title", window("Docs — Arc Browser", "unknown.exe"), "browser"],
    ["a browser title with a dash", window("Mail - Mozilla Firefox", "x.exe"), "browser"],
    ["a system process", window("Task Manager", "Taskmgr.exe"), "system"],
    ["a system title", window("Settings", "something.exe"), "system"],
    ["anything else", window("report.txt - Notepad", "notepad.exe"), "app"],
  ])("%s", (_name, input, expected) => {
    expect(windowClassOf(input)).toBe(expected);
  });

  it.each([
    ["browser", 0, "browser"],
    ["app", 1, "app"],
    ["system", 2, "other"],
    ["background", 3, "other"],
  ] as const)("%s ranks %i in group %s", (windowClass, rank, group) => {
    expect(windowRankOf(windowClass)).toBe(rank);
    expect(windowGroupOf(windowClass)).toBe(group);
  });
});
