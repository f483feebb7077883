import { USER } from "./dispatchGate";
import { beforeAll, describe, expect, it } from "vitest";
import { invoke, loadStore } from "../shell/native";
import { useCmdhost } from "../testing/cmdhostSession";
import { instantDoorDesktop } from "../testing/doorDesktop";
import type { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import type { DesktopAutomationService } from "./desktopAutomationService";

describe("desktop automation on the simulated desktop", () => {
  const door = useCmdhost();
  let world: DesktopWorldModelService;
  let desktop: DesktopAutomationService;

  beforeAll(async () => {
    ({ world, desktop } = instantDoorDesktop());
    expect((await desktop.refreshNativeWindows()).ok).toBe(true);
  });

  const windowOf = async (hwnd: number) => (await door.sim.state()).windows.find((w) => w.hwnd === hwnd)!;

  it("types into the editor and opens its Save As dialog by the button's text", async () => {
    await desktop.startSession("native_65552");
    expect(await desktop.executeAction("type", { windowId: "native_65552", text: "hello" }, USER)).toMatchObject({
      success: true,
    });
    expect((await windowOf(65552)).values.textArea).toBe("hello");
    const click = await desktop.executeAction("click", { windowId: "native_65552", target: "Save button" }, USER);
    expect(click).toMatchObject({ success: true, meta: { elementResolved: true } });
    const dialog = (await door.sim.state()).windows.find((w) => w.title === "Save As");
    expect(dialog).toMatchObject({ class: "#32770", owner: 65552 });
  });

  it("clicks Send by its anchor and learns that the automation id worked", async () => {
    await desktop.startSession("native_65584");
    const click = await desktop.executeAction(
      "click",
      {
        windowId: "native_65584",
        elementAnchor: { automationId: "sendButton" },
      },
      USER,
    );
    expect(click.message).toMatch(/^click uia_automation_id \(\d+,\d+\)$/);
    const status = await invoke<{ matchedName: string }>("probe_ui_element", {
      hwnd: 65584,
      locator: { automationId: "status" },
    });
    expect(status.matchedName).toBe("Message sent");
    const location = world.getState().locations.find((l) => l.fingerprint === "mail.exe|inbox - mail")!;
    const learning = world.getState().learning.locations.find((l) => l.locationId === location.id);
    expect(learning?.methods).toEqual([
      expect.objectContaining({ method: "uia_automation_id", attempts: 1, successes: 1 }),
    ]);
  });

  it("navigates the browser by a repaired URL and refuses the editor", async () => {
    await desktop.startSession("native_65568");
    expect(
      (await desktop.executeAction("navigate", { windowId: "native_65568", url: "https//example.com/" }, USER)).success,
    ).toBe(true);
    await door.sim.clock(1000);
    expect((await windowOf(65568)).title).toBe("Example Domain - Sim Browser");
    const before = (await windowOf(65552)).values.textArea;
    const refused = await desktop.executeAction(
      "navigate",
      { windowId: "native_65552", url: "https://example.com/" },
      USER,
    );
    expect(refused).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: 'navigate: "editor.exe" is not a browser window',
    });
    expect((await windowOf(65552)).values.textArea).toBe(before);
  });

  it("reads the simulated clipboard as it was copied, its last line break included", async () => {
    const cases: [string, string | null][] = [
      ["abc", "abc"],
      ["a\n", "a\n"],
      ["Dear team,\nthe figures are final.\n", "Dear team,\nthe figures are final.\n"],
      ["", null],
    ];
    for (const [text, read] of cases) {
      await door.sim.actions({ do: "set_clipboard", text });
      expect(await desktop.readClipboardText()).toBe(read);
    }
  });

  it("captures the editor's screen area as a PNG", async () => {
    const png = await desktop.captureWindowFrameBase64Png("native_65552", 320);
    expect(
      Buffer.from(png ?? "", "base64")
        .subarray(1, 4)
        .toString(),
    ).toBe("PNG");
  });

  it("keeps the world beside the settings in the data home's settings.json", async () => {
    const store = await loadStore("settings.json", { autoSave: true });
    await store.set("corvanthe_halyx_settings", { theme: "dark" });
    await desktop.startSession(
      desktop.getNativeWindowsSnapshot().find((w) => w.process_name === "corvanthe-halyx.exe")!.id,
    );
    await world.flush();
    const { readFileSync, readdirSync } = await import("node:fs");
    const { join } = await import("node:path");
    const find = (dir: string): string[] =>
      readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
        e.isDirectory() ? find(join(dir, e.name)) : e.name === "settings.json" ? [join(dir, e.name)] : [],
      );
    const [file] = find(door.dataHome);
    const saved = JSON.parse(readFileSync(file, "utf8"));
    expect(saved).toHaveProperty("corvanthe_halyx_settings");
    expect(saved).toHaveProperty("corvanthe_halyx_desktop_world_v1");
  });
});
