// The clipboard's text: the OS clipboard through the shell where the app runs on Windows, else
// the page's clipboard.

import type { DesktopDoor } from "./desktopDoor";

const CLIPBOARD_ARGS = [
  "/c",
  "powershell",
  "-NoProfile",
  "-Command",
  "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; Get-Clipboard -Raw",
];

/** The clipboard's text without its trailing line break; null when it is empty or unreadable. */
export async function readClipboardText(
  door: DesktopDoor,
  browserClipboard?: () => Promise<string>,
): Promise<string | null> {
  if (door.isShell() && door.isWindows()) {
    try {
      const output = await door.execute(CLIPBOARD_ARGS);
      if (output.code === 0) {
        const text = output.stdout.replace(/\r?\n$/, "");
        return text ? text : null;
      }
    } catch {
      // Falls through to the page's clipboard.
    }
  }
  try {
    const text = browserClipboard ? await browserClipboard() : "";
    return typeof text === "string" && text ? text : null;
  } catch {
    return null;
  }
}
