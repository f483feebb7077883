// A host phase capture also says what the screen looked like afterwards: the foreground window, the
// page title without the browser's name, and the windows that appeared.

import type { PostStateCaptureService } from "../../desktop/postStateCaptureService";
import type { PhaseOutput } from "../../plan/planTypes";

const BROWSER_SUFFIX =
  /\s+(?:-|—)\s+(?:Google Chrome|Microsoft Edge|Mozilla Firefox|Brave|Opera|Vivaldi|Chromium)\s*$/i;

export async function enrichWithPostState(
  output: PhaseOutput,
  windowId: string | null,
  postState: Pick<PostStateCaptureService, "capture">,
): Promise<void> {
  if (!windowId) return;
  try {
    const state = await postState.capture(windowId);
    if (!state) return;
    const data = output.extractedData;
    const put = (key: string, value: string) => {
      if (value !== "" && (data[key] === undefined || data[key] === "")) data[key] = value;
    };
    const title = state.foreground.title;
    put("_foreground", title);
    const bare = title.replace(BROWSER_SUFFIX, "");
    if (bare !== title) put("_page_title", bare);
    put("_windows_appeared", state.appeared.map((window) => window.title).join(", "));
  } catch {
    // the capture stands without its context
  }
}
