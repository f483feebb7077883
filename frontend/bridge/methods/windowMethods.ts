// Looking at windows: the live list with its dialogs, an element by its name, a picture, and the
// window's text (which moves focus and the clipboard, so it sits in the act tier).

import { agentActor } from "../../desktop/dispatchGate";
import type { GatewayMethod } from "../agentGateway";
import { brief } from "../windowResolution";
import { type DesktopKit, requireText, sleep, textParam } from "./methodKit";
import type { BridgeWindow } from "./methodDeps";
import { clampInteger } from "./paramClamps";

/** Reads the window's text: its page over the DevTools protocol, else select-all and copy. */
async function readWindowText(kit: DesktopKit, window: BridgeWindow): Promise<{ captureKind: string; text: string }> {
  const { desktop } = kit.deps;
  const page = await desktop.pageText(window).catch(() => null);
  if (typeof page === "string") return { captureKind: "cdp", text: page };
  const before = await desktop.readClipboardText().catch(() => "");
  // Select-all, copy and Escape press nothing a gate would pass; the agent acts, so its window is checked as any.
  const actor = agentActor(() => ({ proceed: false, message: "refused: reading a window presses nothing" }));
  const press = (keys: string[]) =>
    desktop.executeAction("keys", { windowId: window.id, keys }, actor).catch(() => undefined);
  await desktop.focusWindow(window.id).catch(() => undefined);
  await press(["ctrl", "a"]);
  await sleep(kit.gateway, 150);
  await press(["ctrl", "c"]);
  await sleep(kit.gateway, 250);
  await press(["escape"]);
  const text = await desktop.readClipboardText().catch(() => "");
  return { captureKind: text && text === before ? "clipboard_unchanged" : "page_text", text };
}

export function windowMethods(kit: DesktopKit): GatewayMethod[] {
  const { desktop } = kit.deps;
  return [
    {
      method: "windows.list",
      tier: "observe",
      handler: async (params) => {
        kit.native();
        const filter = textParam(params, "filter").toLowerCase();
        const windows = (await desktop.listWindows()).filter(
          (w) => !filter || w.title.toLowerCase().includes(filter) || w.process.toLowerCase().includes(filter),
        );
        return {
          count: windows.length,
          windows: windows.map((w) => ({
            id: w.id,
            hwnd: w.hwnd,
            title: w.title,
            process: w.process,
            bounds: w.bounds,
            zIndex: w.zIndex,
            tracked: w.tracked,
            ...(w.isDialog ? { isDialog: true, ownerId: w.ownerId ?? null } : {}),
          })),
        };
      },
    },
    {
      method: "element.find",
      tier: "observe",
      handler: async (params) => {
        kit.native();
        const query = requireText(params, "query");
        const window = await kit.window(params);
        const match = await desktop.findElement(kit.handleOf(window), query, textParam(params, "controlType") || null);
        return match && match.found !== false
          ? { window: brief(window), query, found: true, ...match }
          : { window: brief(window), query, found: false };
      },
    },
    {
      method: "window.screenshot",
      tier: "observe",
      handler: async (params) => {
        kit.native();
        const window = await kit.window(params);
        const maxWidth = clampInteger(params.maxWidth, 200, 4000, 1400);
        const base64 = await desktop.screenshot(kit.handleOf(window), maxWidth);
        return {
          window: brief(window),
          mimeType: "image/png",
          base64,
          bytes: Math.floor((base64.length * 3) / 4),
        };
      },
    },
    {
      method: "window.read",
      tier: "act",
      handler: async (params) => {
        kit.nativeIdle();
        // Reading a window presses select-all and copy in it: the application's own is refused.
        const window = await kit.inputWindow(params);
        const maxChars = clampInteger(params.maxChars, 100, 200000, 50000);
        const { captureKind, text } = await readWindowText(kit, window);
        return {
          window: brief(window),
          captureKind,
          chars: text.length,
          truncated: text.length > maxChars,
          text: text.slice(0, maxChars),
        };
      },
    },
  ];
}
