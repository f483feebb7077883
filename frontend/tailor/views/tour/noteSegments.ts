// A told note's spoken segments as saved: each dictated phrase still found in the note, in order,
// keeps the moment it was said, and typed text around them becomes a segment of its own, so step
// recognition reads the note as it stands rather than as it was first dictated.

import type { SpokenSegment } from "../../compose/spokenSteps";

export function noteSegments(text: string, dictated: readonly SpokenSegment[]): SpokenSegment[] | undefined {
  if (!dictated.length) return undefined;
  const segments: SpokenSegment[] = [];
  let at = 0;
  let lastMs = 0;
  let kept = 0;
  const typed = (piece: string) => {
    if (piece.trim()) segments.push({ atMs: lastMs, text: piece.trim() });
  };
  for (const segment of dictated) {
    const said = segment.text.trim();
    const found = said ? text.indexOf(said, at) : -1;
    if (found < 0) continue;
    typed(text.slice(at, found));
    segments.push({ ...segment, text: said });
    lastMs = segment.atMs;
    kept++;
    at = found + said.length;
  }
  typed(text.slice(at));
  // Nothing dictated is left: the note is typed.
  return kept ? segments : undefined;
}
