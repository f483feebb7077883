import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EDITOR, MAIL, methodsKit } from "../../testing/bridgeMethodsKit";

beforeEach(() => void vi.useFakeTimers({ now: 5000 }));
afterEach(() => void vi.useRealTimers());

describe("looking at windows", () => {
  it.each([
    [100, 200],
    [undefined, 1400],
    [9000, 4000],
  ])("captures a screenshot asked at maxWidth %s at most %i wide", async (maxWidth, sent) => {
    const kit = methodsKit();
    const answer = await kit.call("window.screenshot", { window: EDITOR.id, maxWidth });
    expect(kit.deps.desktop.screenshot).toHaveBeenCalledWith(EDITOR.hwnd, sent);
    expect(answer.result).toEqual({
      window: { id: EDITOR.id, title: EDITOR.title, process: EDITOR.process },
      mimeType: "image/png",
      base64: "iVBORw0KGgo=",
      bytes: 9,
    });
  });

  it("searches the window whose whole title matches when a title part names two", async () => {
    const kit = methodsKit();
    kit.windows.push({ ...MAIL, id: "native_70000", hwnd: 70000, title: "Inbox - Mail - Drafts" });
    kit.element("send", { found: true, matchedName: "Send", screenX: 1, screenY: 2 });
    const find = vi.spyOn(kit.deps.desktop, "findElement");
    const answer = await kit.call("element.find", { windowTitle: "inbox - mail", query: "Send" });
    expect(find).toHaveBeenCalledWith(MAIL.hwnd, "Send", null);
    expect(answer.result).toMatchObject({ window: { id: MAIL.id }, query: "Send", found: true, matchedName: "Send" });
    expect((await kit.call("element.find", { windowTitle: "inbox - mail", query: "Nope" })).result).toMatchObject({
      found: false,
    });
  });

  it("lists dialogs with their owner, filtered by title or process", async () => {
    const kit = methodsKit();
    kit.windows.unshift({
      ...EDITOR,
      id: "native_65552",
      hwnd: 65552,
      title: "Save As",
      isDialog: true,
      ownerId: EDITOR.id,
    });
    const answer = await kit.call("windows.list", { filter: "EDITOR.EXE" });
    expect(answer.result).toMatchObject({
      count: 2,
      windows: [{ id: "native_65552", isDialog: true, ownerId: EDITOR.id }, { id: EDITOR.id }],
    });
    expect((answer.result!.windows as object[])[1]).not.toHaveProperty("isDialog");
  });

  it("reads a window through the clipboard and says when the clipboard did not change", async () => {
    const kit = methodsKit();
    let clipboard = "old";
    kit.deps.desktop.readClipboardText = async () => clipboard;
    kit.executeAction.mockImplementation(async (_action, params) => {
      if ((params.keys as string[] | undefined)?.join("+") === "ctrl+c") clipboard = "hello world";
      return { success: true, message: "" };
    });
    const reading = kit.call("window.read", { window: EDITOR.id, maxChars: 5 });
    await vi.advanceTimersByTimeAsync(1000);
    expect((await reading).result).toEqual({
      window: { id: EDITOR.id, title: EDITOR.title, process: EDITOR.process },
      captureKind: "page_text",
      chars: 11,
      // maxChars is held to at least 100.
      truncated: false,
      text: "hello world",
    });
    expect(kit.executeAction.mock.calls.map(([, p]) => (p.keys as string[]).join("+"))).toEqual([
      "ctrl+a",
      "ctrl+c",
      "escape",
    ]);
    kit.executeAction.mockResolvedValue({ success: true, message: "" });
    const again = kit.call("window.read", { window: EDITOR.id });
    await vi.advanceTimersByTimeAsync(1000);
    expect((await again).result).toMatchObject({ captureKind: "clipboard_unchanged", text: "hello world" });
  });

  it("refuses desktop methods where there is no native desktop control", async () => {
    const kit = methodsKit();
    (kit.gateway.deps as { nativeAvailable: () => boolean }).nativeAvailable = () => false;
    expect((await kit.call("windows.list")).error).toMatchObject({
      message: "Native desktop control is only available in the Halyx desktop app on Windows (this instance: windows).",
      data: { code: "platform_unsupported" },
    });
  });
});
