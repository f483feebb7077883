import { afterEach, describe, expect, it } from "vitest";
import { LIVE_TEXT } from "./liveTexts";
import { EDITOR, MAIL, liveKit } from "./live.testkit";
import type { LiveSessionSnapshot } from "./liveTypes";

let stopKit: (() => void) | null = null;
afterEach(() => {
  stopKit?.();
  stopKit = null;
});

function stored(windows: { windowId: string; title: string; process: string }[], primary: string): LiveSessionSnapshot {
  return {
    id: "live_1_aaaaaa",
    startedAt: 900_000,
    updatedAt: 950_000,
    status: "idle",
    primaryWindowId: primary,
    targetWindowIds: windows.map((w) => w.windowId),
    windowFingerprints: windows,
    messages: [{ id: "msg_old", ts: 1, role: "user", content: "earlier command" }],
    annotations: [{ id: "ann_1", createdAt: 1, windowId: MAIL, kind: "point", relX: 0.5, relY: 0.5, comment: "Send" }],
    navigationContext: Array.from({ length: 14 }, (_, i) => ({
      id: `nav_${i}`,
      windowFingerprint: "mail.exe|Inbox - Mail",
      urlOrTitle: "Inbox - Mail",
      summary: `note ${i}`,
      evidence: "live observation" as const,
      confidence: "medium" as const,
      createdAt: i,
    })),
    finalizedRecordingId: null,
    commandHistory: Array.from({ length: 25 }, (_, i) => `command ${i}`),
  };
}

describe("resuming a stored session", () => {
  it.each([
    ["by id", [{ windowId: MAIL, title: "Old title", process: "other.exe" }], MAIL, [MAIL]],
    [
      "by process and title",
      [{ windowId: "native_9", title: "Notes - Editor", process: "EDITOR.exe" }],
      "native_9",
      [EDITOR],
    ],
    ["by process", [{ windowId: "native_9", title: "Inbox (3) - Mail", process: "mail.exe" }], "native_9", [MAIL]],
  ])("matches windows %s", async (_name, windows, primary, expected) => {
    const kit = liveKit();
    kit.store.record(stored(windows, primary));
    await kit.service.resumeDraft("live_1_aaaaaa");
    stopKit = () => kit.service.stop();
    expect(kit.session().targetWindowIds).toEqual(expected);
    expect(kit.session().primaryWindowId).toBe(expected[0]);
  });

  it("restores the transcript, annotations, last 12 notes and last 20 commands, and consumes the draft", async () => {
    const kit = liveKit();
    kit.store.record(stored([{ windowId: MAIL, title: "Inbox - Mail", process: "mail.exe" }], MAIL));
    await kit.service.resumeDraft("live_1_aaaaaa");
    stopKit = () => kit.service.stop();
    const session = kit.session();
    expect(session.id).not.toBe("live_1_aaaaaa");
    expect(kit.texts()[0]).toBe("earlier command");
    expect(kit.texts().at(-1)).toBe(LIVE_TEXT.restored);
    expect(kit.texts()[1]).toMatch(/^Live session started\./);
    expect(session.annotations).toHaveLength(1);
    expect(session.navigationContext.map((n) => n.summary)[0]).toBe("note 2");
    expect(session.navigationContext).toHaveLength(12);
    expect(kit.service.getCommandHistory()).toEqual(Array.from({ length: 20 }, (_, i) => `command ${i + 5}`));
    expect(kit.store.get("live_1_aaaaaa")?.status).toBe("stopped");
  });

  it.each([
    ["an unknown snapshot", "missing", LIVE_TEXT.snapshotMissing],
    ["windows tracked no more", "live_1_aaaaaa", LIVE_TEXT.noneMatched],
  ])("refuses %s", async (_name, id, text) => {
    const kit = liveKit();
    kit.store.record(stored([{ windowId: "native_9", title: "Gone", process: "gone.exe" }], "native_9"));
    await expect(kit.service.resumeDraft(id)).rejects.toThrow(text);
    expect(kit.service.getState().session).toBeNull();
  });
});
