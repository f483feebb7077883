import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ElementProbe } from "../plan/runTypes";
import type { NativeDialogInfo } from "./dialogCandidates";
import { type ListedWindow, POST_STATE_BUDGET_MS, PostStateCaptureService } from "./postStateCaptureService";

const probe = (name: string, value: string | null): ElementProbe => ({
  identity: {
    automationId: null,
    name,
    controlType: "edit",
    className: null,
    frameworkId: "Win32",
    ancestorPath: [],
    bounds: null,
  },
  enabled: true,
  visible: true,
  value,
  isPassword: false,
});

const editor: ListedWindow = { id: "native_10", title: "Untitled - Editor", process_name: "editor.exe" };
const mail: ListedWindow = { id: "native_20", title: "Inbox - Mail", process_name: "mail.exe" };
const saveAs: ListedWindow = { id: "native_30", title: "Save As", process_name: "editor.exe" };

function setup(answerAfterMs: number | "fail") {
  let windows = [editor, mail];
  const listedAfter = [editor, saveAs];
  let listingFails = false;
  let dialogs: NativeDialogInfo[] = [];
  let clock = 0;
  const refreshes: number[] = [];
  const service = new PostStateCaptureService({
    available: () => true,
    refreshNativeWindows: async () => {
      refreshes.push(clock);
      if (listingFails) return { ok: false };
      windows = listedAfter;
      return { ok: true };
    },
    nativeWindows: () => windows,
    listDialogs: async () => dialogs,
    uiaPostState: () =>
      answerAfterMs === "fail"
        ? Promise.reject(new Error("ElementFromHandle failed"))
        : new Promise((resolve) =>
            setTimeout(
              () => resolve({ root: probe("Editor", null), focused: probe("Text", "  Order 42 ") }),
              answerAfterMs,
            ),
          ),
    monotonicNow: () => (clock = Date.now()),
    timers: { setTimeout: (cb, ms) => setTimeout(cb, ms), clearTimeout: (h) => clearTimeout(h as never) },
  });
  return {
    service,
    refreshes,
    failListing: () => (listingFails = true),
    openDialog: (d: NativeDialogInfo[]) => (dialogs = d),
  };
}

describe("post-state capture", () => {
  beforeEach(() => vi.useFakeTimers({ now: 5000 }));
  afterEach(() => vi.useRealTimers());

  async function capture(service: PostStateCaptureService, id: string, advance: number) {
    const pending = service.capture(id);
    await vi.advanceTimersByTimeAsync(advance);
    return pending;
  }

  it("records the element states, and the windows that appeared and disappeared since the snapshot", async () => {
    const { service, refreshes } = setup(40);
    await service.snapshotPreStep();
    const state = await capture(service, "native_10", 40);
    expect(state).toEqual({
      foreground: {
        windowId: "native_10",
        fingerprint: "editor.exe|untitled - editor",
        title: "Untitled - Editor",
        processName: "editor.exe",
      },
      targetElement: {
        identity: probe("Editor", null).identity,
        enabled: true,
        visible: true,
        value: null,
        isPassword: false,
      },
      focusedElement: {
        identity: probe("Text", "").identity,
        enabled: true,
        visible: true,
        value: "  Order 42 ",
        isPassword: false,
      },
      appeared: [
        { windowId: "native_30", fingerprint: "editor.exe|save as", title: "Save As", processName: "editor.exe" },
      ],
      disappeared: [
        { windowId: "native_20", fingerprint: "mail.exe|inbox - mail", title: "Inbox - Mail", processName: "mail.exe" },
      ],
      capturedAt: 5000,
      captureLatencyMs: 40,
      partial: false,
    });
    expect(refreshes).toHaveLength(1);
  });

  it("marks a late or failed element state partial and still lists the window changes", async () => {
    for (const answer of [POST_STATE_BUDGET_MS + 50, "fail"] as const) {
      const { service } = setup(answer);
      await service.snapshotPreStep();
      const state = await capture(service, "native_10", POST_STATE_BUDGET_MS);
      expect(state).toMatchObject({
        partial: true,
        appeared: [{ windowId: "native_30" }],
        disappeared: [{ windowId: "native_20" }],
      });
      expect(state?.targetElement).toBeUndefined();
      expect(state?.focusedElement).toBeUndefined();
      expect(state!.captureLatencyMs).toBeLessThanOrEqual(POST_STATE_BUDGET_MS);
    }
  });

  it("answers the window unlisted, and null for a window that is not native", async () => {
    const { service } = setup(10);
    await service.snapshotPreStep();
    expect((await capture(service, "native_20", 10))?.foreground).toEqual({
      windowId: "native_20",
      fingerprint: "",
      title: "",
      processName: "",
    });
    expect(await service.capture("win_3")).toBeNull();
    expect(await service.capture("native_0")).toBeNull();
  });

  it("leaves the window changes empty when the listing fails", async () => {
    const { service, failListing } = setup(10);
    await service.snapshotPreStep();
    failListing();
    const state = await capture(service, "native_10", 10);
    expect(state).toMatchObject({
      partial: false,
      appeared: [],
      disappeared: [],
      foreground: { title: "Untitled - Editor" },
    });
  });

  it("counts a dialog a listed window opened as appeared", async () => {
    const { service, openDialog } = setup(10);
    const row = {
      hwnd: 40,
      ownerHwnd: 10,
      title: "Save As",
      className: "#32770",
      processName: "editor.exe",
      pid: 1,
      x: 0,
      y: 0,
      width: 400,
      height: 200,
      isForeground: true,
      enabled: true,
      ownerEnabled: false,
    };
    openDialog([{ ...row, hwnd: 50, ownerHwnd: 20, title: "Mail dialog" }]);
    await service.snapshotPreStep();
    openDialog([
      { ...row, title: "Replace file?" },
      { ...row, hwnd: 60, ownerHwnd: 999, title: "Elsewhere" },
    ]);
    const state = await capture(service, "native_10", 10);
    expect(state?.appeared.map((w) => w.title)).toEqual(["Save As", "Replace file?"]);
    expect(state?.disappeared.map((w) => w.title)).toEqual(["Inbox - Mail", "Mail dialog"]);
  });
});
