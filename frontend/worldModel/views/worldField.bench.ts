import { bench, describe } from "vitest";
import { type LabelCandidate, labelScore, layoutLabels } from "./worldField";

// 400 nodes scattered over a 1280 × 720 field, a third of them shown by the last pass.
const candidates: LabelCandidate[] = Array.from({ length: 400 }, (_, i) => ({
  id: `loc_${i}_${(i * 2654435761) % 100000}`,
  text: `Window title number ${i}`.slice(0, 10 + (i % 28)),
  x: (i * 397) % 1280,
  y: (i * 211) % 720,
  depth: ((i * 13) % 54) - 22,
  distance: 4 + ((i * 7) % 18),
}));
const shown = new Set(candidates.filter((_, i) => i % 3 === 0).map((c) => c.id));
const scored = candidates.map((candidate) => ({ candidate, score: labelScore(candidate, shown, 1) }));

describe("world field labels", () => {
  bench("sort 400 label candidates by score", () => {
    [...scored].sort((a, b) => b.score - a.score);
  });
  bench("label layout of 400 nodes", () => {
    layoutLabels({ candidates, shown, seconds: 5 });
  });
});
