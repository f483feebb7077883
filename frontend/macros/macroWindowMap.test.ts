import { describe, expect, it } from "vitest";
import type { WorldAnchor } from "../worldModel/desktopWorldModelService";
import type { MacroWindowEntry } from "./macroRecording";
import { type WindowMapDeps, autoMapRecordingWindows } from "./macroWindowMap";

const entry = (recordedId: string, title: string, process: string, fingerprint?: string): MacroWindowEntry => ({
  recordedId,
  titleSnapshot: title,
  processSnapshot: process,
  role: "tracked",
  ...(fingerprint ? { anchor: { fingerprint, locationId: "loc-1", confidenceAtRecord: "high" } } : {}),
});

const sessions = [
  { target_window_id: "native_10", target_title: "Report.docx", target_process: "WRITER.EXE" },
  { target_window_id: "native_11", target_title: "Notes.docx", target_process: "writer.exe" },
  { target_window_id: "native_12", target_title: "Inbox", target_process: "mail.exe" },
];

function deps(options: { adaptive?: boolean; order?: string[] } = {}): WindowMapDeps {
  const known: Record<string, WorldAnchor> = {
    "mail.exe|old inbox": {
      location: {
        id: "loc-1",
        fingerprint: "mail.exe|old inbox",
        displayName: "Inbox",
        lastNativeWindowId: "native_12",
        lastSeenAt: 1,
        tags: [],
        scope: "host",
      },
      confidence: "medium",
    },
  };
  return {
    world: {
      getAnchorForFingerprint: (fingerprint) => known[fingerprint] ?? { confidence: "low" },
      rankResolutionMethods: () => ({ order: options.order ?? [] }),
    },
    adaptiveResolution: options.adaptive ?? false,
  };
}

describe("autoMapRecordingWindows", () => {
  it("maps by exact id, fingerprint, title and process, process alone, or not at all", () => {
    const windows = [
      entry("native_11", "anything", "any.exe"),
      entry("native_1", "Old Inbox", "mail.exe", "mail.exe|old inbox"),
      entry("native_2", "Report.docx", "writer.exe"),
      entry("native_3", "Other.docx", "writer.exe"),
      entry("native_4", "Sheet", "calc.exe"),
    ];
    const { windowMap, resolutions } = autoMapRecordingWindows({ windows }, sessions, deps());
    expect(resolutions.map((r) => [r.suggestedTargetId, r.reason, r.confidence])).toEqual([
      ["native_11", "exact-id", "high"],
      ["native_12", "dwm-fingerprint", "medium"],
      ["native_10", "title-process", "medium"],
      ["native_10", "process", "low"],
      [null, "none", "low"],
    ]);
    expect(windowMap).toEqual({
      native_11: "native_11",
      native_1: "native_12",
      native_2: "native_10",
      native_3: "native_10",
    });
  });

  it("follows the learned order only when adaptive resolution is on", () => {
    // The fingerprint points at the mail window, the title and process at the writer window.
    const windows = [entry("native_1", "Notes.docx", "writer.exe", "mail.exe|old inbox")];
    const learned = ["uia_path", "process_only", "title_process", "exact_id", "dwm_fingerprint"];
    const off = autoMapRecordingWindows({ windows }, sessions, deps({ order: learned }));
    expect(off.resolutions[0].reason).toBe("dwm-fingerprint");
    const on = autoMapRecordingWindows({ windows }, sessions, deps({ adaptive: true, order: learned }));
    expect([on.resolutions[0].reason, on.resolutions[0].suggestedTargetId]).toEqual(["process", "native_10"]);
    const partial = autoMapRecordingWindows({ windows }, sessions, deps({ adaptive: true, order: ["title_process"] }));
    expect([partial.resolutions[0].reason, partial.resolutions[0].suggestedTargetId]).toEqual([
      "title-process",
      "native_11",
    ]);
  });
});
