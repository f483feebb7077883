import { describe, expect, it } from "vitest";
import type { SpokenSegment } from "../../compose/spokenSteps";
import { noteSegments } from "./noteSegments";
import { defaultTourSetup, elapsedText } from "./tourSetupDefaults";

const WINDOWS = [
  { id: "native_101", title: "Untitled - Editor", process_name: "editor.exe" },
  { id: "native_202", title: "Inbox - Mail", process_name: "mail.exe" },
  { id: "cdp_tab_1", title: "Bank portal", process_name: "browser" },
];

describe("the tour setup's defaults", () => {
  it.each([
    ["shell on Windows", true, true, false, ["native_101", "native_202"], false, true, false],
    ["shell on Windows, screens described", true, false, true, ["native_101", "native_202"], false, false, true],
    ["elsewhere", false, true, false, [], true, true, false],
    ["elsewhere without speech", false, false, true, [], true, false, true],
  ])("%s", (_, recordsWindows, speechAvailable, describeScreens, recorded, share, narrate, describe) => {
    expect(defaultTourSetup({ recordsWindows, windows: WINDOWS, speechAvailable, describeScreens })).toEqual({
      title: "",
      shareScreen: share,
      recordWindowIds: recorded,
      narrate,
      describeScreens: describe,
      localOnly: false,
    });
  });

  it.each([
    [0, "0:00"],
    [59_999, "0:59"],
    [61_000, "1:01"],
    [3_725_000, "1:02:05"],
    [-5, "0:00"],
  ])("tour time %i ms reads %s", (ms, text) => expect(elapsedText(ms)).toBe(text));
});

describe("a told note's segments", () => {
  const said = (atMs: number, text: string): SpokenSegment => ({ atMs, text });

  it.each<[string, string, SpokenSegment[], SpokenSegment[] | undefined]>([
    ["typed only", "I open the ledger", [], undefined],
    ["dictated only", "open the ledger", [said(0, "open the ledger ")], [said(0, "open the ledger")]],
    [
      "typed around dictation",
      "Monday: open the ledger, then post. Done",
      [said(1500, "open the ledger,")],
      [said(0, "Monday:"), said(1500, "open the ledger,"), said(1500, "then post. Done")],
    ],
    ["dictation edited away", "something else entirely", [said(0, "open the ledger")], undefined],
    [
      "a run edited away, another kept",
      "post the invoices",
      [said(0, "open the ledger"), said(900, "post the invoices")],
      [said(900, "post the invoices")],
    ],
  ])("%s", (_, text, dictated, expected) => expect(noteSegments(text, dictated)).toEqual(expected));
});
