// The value a capture holds, as loops, the vault and watches read it: only the text the capture
// itself names as what the window showed. A title, a verdict, a reason or a guess is diagnosis, and
// a capture that names no content has none.

import type { PhaseOutput } from "./planTypes";

export function capturedContent(output: PhaseOutput | undefined): string {
  return output && typeof output.content === "string" ? output.content : "";
}
