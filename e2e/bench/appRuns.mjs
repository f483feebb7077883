// The app-against-reference rows of several side_by_side.mjs runs (app-1.json, app-2.json, …) as one
// set: each figure and each ratio is the median over the runs, so one noisy run does not decide,
// and each row keeps the runs' own ratios to show the spread.

import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

export function appRunRows(folder) {
  const files = readdirSync(folder)
    .filter((f) => /^app-\d+\.json$/.test(f))
    .sort((a, b) => Number(a.match(/\d+/)[0]) - Number(b.match(/\d+/)[0]));
  if (files.length === 0) return [];
  const runs = files.map((f) =>
    JSON.parse(readFileSync(path.join(folder, f), "utf8")),
  );
  const label = `app (${runs.length} runs × ${runs[0].pairs} pairs, medians)`;
  return runs[0].rows.map((first, index) => {
    const same = runs.map((run) => run.rows[index]);
    if (same.some((row) => row?.measure !== first.measure))
      throw new Error(`the runs in ${folder} measured different things`);
    return {
      ...first,
      measure: `${label}: ${first.measure}`,
      ours: median(same.map((row) => row.ours)),
      reference: median(same.map((row) => row.reference)),
      ratio: median(same.map((row) => row.ratio)),
      runRatios: same.map((row) => row.ratio),
    };
  });
}
