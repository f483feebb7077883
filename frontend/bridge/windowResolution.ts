// Which window a method's window parameters name: an id (bare digits mean a native handle) that
// must be live, else a title part that must match one window, or exactly one by its whole title.

import { AgentGatewayError } from "./gatewayErrors";

export interface WindowBrief {
  id: string;
  title: string;
  process: string;
  isDialog?: true;
  ownerId?: string | null;
}

/** A window as errors and answers name it: id, title, process, and the owner of a dialog. */
export function brief(window: WindowBrief): WindowBrief {
  const { id, title, process } = window;
  return window.isDialog
    ? { id, title, process, isDialog: true, ownerId: window.ownerId ?? null }
    : { id, title, process };
}

export function resolveWindow<W extends WindowBrief>(params: Record<string, unknown>, windows: readonly W[]): W {
  const idParam = [params.window, params.windowId, params.hwnd].find(
    (v) => (typeof v === "string" && v.trim()) || typeof v === "number",
  );
  if (idParam !== undefined) {
    const text = String(idParam).trim();
    const id = /^\d+$/.test(text) ? `native_${text}` : text;
    const found = windows.find((w) => w.id === id);
    if (!found)
      throw new AgentGatewayError(
        "window_not_found",
        `No visible window ${id}. Call desktop_windows for current ids.`,
        {
          window: id,
        },
      );
    return found;
  }
  const titleParam = params.windowTitle;
  if (typeof titleParam === "string" && titleParam.trim()) {
    const text = titleParam.trim();
    const wanted = text.toLowerCase();
    const matches = windows.filter((w) => w.title.toLowerCase().includes(wanted));
    if (matches.length === 0)
      throw new AgentGatewayError("window_not_found", `No visible window title contains "${text}".`, {
        windowTitle: text,
      });
    if (matches.length === 1) return matches[0];
    const exact = matches.filter((w) => w.title.toLowerCase() === wanted);
    if (exact.length === 1) return exact[0];
    throw new AgentGatewayError(
      "window_ambiguous",
      `${matches.length} windows match "${text}" — pass one of the ids as window.`,
      { candidates: matches.slice(0, 10).map(brief) },
    );
  }
  throw new AgentGatewayError("invalid_params", "window (id) or windowTitle is required");
}
