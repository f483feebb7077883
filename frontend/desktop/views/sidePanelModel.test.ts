import { describe, expect, it } from "vitest";
import type { TrackedWindow } from "../windowRegistry";
import {
  RECENT_WINDOWS_LIMIT,
  type RecentWindow,
  orderWindowRows,
  parseRecentWindows,
  refreshText,
  rememberRecent,
  visibleRows,
} from "./sidePanelModel";

const win = (id: string, title: string, process: string, z: number, x = 0): TrackedWindow => ({
  window_id: id,
  id,
  title,
  process_name: process,
  bounds: { x, y: x, width: 800, height: 600 },
  is_visible: true,
  is_minimized: false,
  z_index: z,
});

const recent = (window_id: string, title: string, process_name: string, last_used_at: number): RecentWindow => ({
  window_id,
  title,
  process_name,
  last_used_at,
});

describe("the side panel's row order", () => {
  const windows = [
    win("native_1", "Task Manager", "Taskmgr.exe", 0),
    win("native_2", "Notes", "notes.exe", 4),
    win("native_3", "Inbox - Google Chrome", "chrome.exe", 2),
    win("native_4", "", "dwm.exe", 3),
    win("native_5", "Paint", "mspaint.exe", 1, -32000),
    win("native_6", "Sheet", "calc.exe", 5),
    win("native_7", "Report  - Editor", "EDITOR.EXE", 6),
    win("native_8", "Ledger", "ledger.exe", 7),
  ];

  it("puts tracked first, then the exact recent id above a process-and-title match, then kind, minimised last within a kind, then z-order", () => {
    const used = [
      recent("native_99", "report - editor", "editor.exe", 500), // same window under an old handle
      recent("native_8", "Ledger", "ledger.exe", 100),
    ];
    const rows = orderWindowRows(windows, new Set(["native_6"]), used);
    expect(rows.map((row) => row.window.id)).toEqual([
      "native_6", // tracked
      "native_8", // used under this id, though longer ago
      "native_7", // matched by normalised process and title only
      "native_3", // browser
      "native_2", // app
      "native_5", // app, minimised: after the app in front of it in z-order
      "native_1", // system
      "native_4", // background
    ]);
    expect(rows.find((row) => row.window.id === "native_8")?.recent).toBe("exact");
    expect(rows.find((row) => row.window.id === "native_7")?.recent).toBe("similar");
    expect(rows.find((row) => row.window.id === "native_3")).toMatchObject({ browser: true, recent: "none" });
    expect(rows.find((row) => row.window.id === "native_5")?.minimised).toBe(true);
  });

  it("orders windows of one kind by stacking order", () => {
    const apps = [win("native_b", "B", "b.exe", 2), win("native_a", "A", "a.exe", 1), win("native_c", "C", "c.exe", 0)];
    expect(orderWindowRows(apps, new Set(), []).map((row) => row.window.id)).toEqual([
      "native_c",
      "native_a",
      "native_b",
    ]);
  });

  it("lists only tracked and selected windows when All OS is off", () => {
    const rows = orderWindowRows(windows, new Set(["native_6"]), []);
    expect(visibleRows(rows, false, new Set(["native_2"])).map((row) => row.window.id)).toEqual([
      "native_6",
      "native_2",
    ]);
    expect(visibleRows(rows, true, new Set())).toHaveLength(windows.length);
  });
});

describe("the recent windows store", () => {
  it("keeps the newest 24 of 25 used windows, one entry per id", () => {
    let list: RecentWindow[] = [];
    for (let i = 0; i < 25; i++) list = rememberRecent(list, [win(`native_${i}`, `W${i}`, "w.exe", 0)], 1000 + i);
    list = rememberRecent(list, [win("native_20", "W20 again", "w.exe", 0)], 5000);
    expect(list).toHaveLength(RECENT_WINDOWS_LIMIT);
    expect(list[0]).toEqual(recent("native_20", "W20 again", "w.exe", 5000));
    expect(list.filter((entry) => entry.window_id === "native_20")).toHaveLength(1);
    expect(list.map((entry) => entry.window_id)).not.toContain("native_0");
    expect(parseRecentWindows(JSON.stringify(list))).toEqual(list);
  });

  it.each([
    ["not JSON", "{oops", []],
    ["not a list", JSON.stringify({ window_id: "native_1" }), []],
    [
      "entries of another shape",
      JSON.stringify([
        recent("native_1", "Kept", "a.exe", 2),
        { window_id: "native_2", title: "No time", process_name: "b.exe" },
        { window_id: 3, title: "Number id", process_name: "c.exe", last_used_at: 1 },
        { window_id: "", title: "Empty id", process_name: "d.exe", last_used_at: 1 },
        recent("native_4", "Also kept", "e.exe", 5),
        null,
        "native_5",
      ]),
      [recent("native_4", "Also kept", "e.exe", 5), recent("native_1", "Kept", "a.exe", 2)],
    ],
    [
      "more than 24 stored",
      JSON.stringify(Array.from({ length: 30 }, (_, i) => recent(`native_${i}`, "W", "w.exe", i))),
      Array.from({ length: 24 }, (_, i) => recent(`native_${29 - i}`, "W", "w.exe", 29 - i)),
    ],
  ])("loads %s", (_name, text, expected) => {
    expect(parseRecentWindows(text)).toEqual(expected);
  });
});

describe("Refresh texts", () => {
  it.each([
    [{ ok: true, count: 3 }, "Listed 3 window(s)."],
    [{ ok: true, count: 0 }, "No windows listed — try restoring minimized apps."],
    [{ ok: false, count: 0, error: "list_native_windows failed" }, "list_native_windows failed"],
  ])("%j → %s", (result, text) => {
    expect(refreshText(result)).toBe(text);
  });
});
