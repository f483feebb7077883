import { describe, expect, it } from "vitest";
import {
  type PickerRequirement,
  type PickerWindow,
  filterWindows,
  likelyMatches,
  matchScore,
  unmetRequirements,
} from "./requirementMatch";

const requirement = (extra: Partial<PickerRequirement> = {}): PickerRequirement => ({
  requirement_id: "winreq_native_100",
  role: "app",
  required_for_input: true,
  url_hints: [],
  ...extra,
});
const win = (id: string, title: string, process_name = "other.exe"): PickerWindow => ({ id, title, process_name });

describe("matchScore", () => {
  it.each([
    ["tracked", win("native_9", "Nothing alike"), requirement(), ["native_9"], 2],
    ["the original id", win("native_100", "x"), requirement({ original_window_id: "native_100" }), [], 12],
    ["the last resolved id", win("native_7", "x"), requirement({ last_resolved_window_id: "native_7" }), [], 12],
    [
      "the process, case and spaces aside",
      win("a", "x", " Editor.EXE "),
      requirement({ process_snapshot: "editor.exe" }),
      [],
      5,
    ],
    [
      "a browser requirement on a browser process",
      win("a", "x", "msedge.exe"),
      requirement({ role: "browser" }),
      [],
      3,
    ],
    ["a browser process for an app requirement", win("a", "x", "msedge.exe"), requirement(), [], 0],
    [
      "the title's first 32 characters",
      win("a", "Report   for the quarter ending in June — Editor"),
      requirement({ title_snapshot: "report for the quarter ending in June, draft" }),
      [],
      4,
    ],
    [
      "each URL host part in the title",
      win("a", "Inbox — Mail Example"),
      requirement({ url_hints: ["https://www.mail.example.org/inbox"] }),
      [],
      12,
    ],
    [
      "host parts shorter than three characters",
      win("a", "go io"),
      requirement({ url_hints: ["https://go.io/"] }),
      [],
      0,
    ],
  ])("scores %s", (_case, window, req, tracked, score) => {
    expect(matchScore(window, req, new Set(tracked))).toBe(score);
  });
});

describe("likelyMatches", () => {
  it("keeps windows of at least five points, best first, ties by title, at most four", () => {
    const req = requirement({ process_snapshot: "editor.exe", title_snapshot: "Untitled - Editor" });
    const windows = [
      win("t", "Untitled - Editor", "notes.exe"), // title only: 4, no match
      win("e3", "Zeta", "editor.exe"),
      win("e2", "Alpha", "editor.exe"),
      win("e1", "Untitled - Editor", "editor.exe"),
      win("e4", "Beta", "editor.exe"),
      win("e5", "Gamma", "editor.exe"),
    ];
    const ranked = likelyMatches(req, windows, new Set());
    expect(ranked.map((entry) => [entry.window.id, entry.score])).toEqual([
      ["e1", 9],
      ["e2", 5],
      ["e4", 5],
      ["e5", 5],
    ]);
  });

  it("offers nothing when every window stays under five points", () => {
    expect(likelyMatches(requirement({ title_snapshot: "Inbox" }), [win("a", "Inbox")], new Set())).toEqual([]);
  });
});

describe("unmetRequirements", () => {
  const input = requirement({ requirement_id: "input", original_window_id: "native_1" });
  const byHandle = requirement({ requirement_id: "handle", original_native_hwnd: 2 });
  const resolved = requirement({
    requirement_id: "resolved",
    original_window_id: "native_3",
    last_resolved_window_id: "native_4",
  });
  const readOnly = requirement({ requirement_id: "read", original_window_id: "native_5", required_for_input: false });

  it("lists input requirements whose remembered windows are neither tracked nor listed", () => {
    const unmet = unmetRequirements([input, byHandle, resolved, readOnly], new Set(["native_2"]), [
      win("native_4", "x"),
    ]);
    expect(unmet.map((r) => r.requirement_id)).toEqual(["input"]);
  });
});

describe("filterWindows", () => {
  const windows = [win("native_10", "Quarterly Report", "editor.exe"), win("native_22", "Inbox", "mail.exe")];
  it.each([
    ["report", ["native_10"]],
    ["MAIL.exe", ["native_22"]],
    ["native_2", ["native_22"]],
    ["  ", ["native_10", "native_22"]],
  ])("%j keeps %j", (query, ids) => {
    expect(filterWindows(windows, query).map((w) => w.id)).toEqual(ids);
  });
});
