// Benchmark, not a test: the first open of each area the page loads on first use (what it loads
// before, startSet.mjs reads from the build). One fresh start per run (HALYX_BENCH_FIRST_OPEN_RUNS,
// default 3): past the splash, the page is left 20 s to settle (as the memory rows are read), and
// then each lazy area is opened once, in turn, as a user would open it. A
// row gives the time from the click to the first frame painted with the area drawn (goal ≤ 300 ms),
// and the largest gap of a 10 ms heartbeat in the page meanwhile (goal ≤ 250 ms); the median over
// the runs.
//
//   xvfb-run -a node e2e/bench/first_open.mjs [out.json]

import { writeFileSync } from "node:fs";
import { median } from "./appRuns.mjs";
import { makeQuietDataHome, passSplash, sleep, startApp } from "../harness.mjs";
import { START_BEAT, STOPPED_BEAT_GAP } from "./heartbeat.mjs";

const runs = Number(process.env.HALYX_BENCH_FIRST_OPEN_RUNS ?? 3);
const settleMs = 20000;

// Drawn: the area's own marker is there and no spinner of a region still loading is left in it.
const settled = (scope) => `(() => { const s = document.querySelector(${JSON.stringify(scope)});
  return !!s && s.querySelector('[role=progressbar]') === null && s.textContent.trim() !== ''; })()`;
const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click()`;
const clickText = (scope, text) =>
  `[...document.querySelectorAll(${JSON.stringify(`${scope} button`)})].find((b) => b.textContent.trim() === ${JSON.stringify(text)}).click()`;
const settingsTab = (tab) => ({
  name: `the settings tab ${tab}`,
  open: click(`[data-settings-tab="${tab}"]`),
  drawn: `document.querySelector('[data-settings-tab="${tab}"]')?.getAttribute('aria-selected') === 'true' && ${settled("#settings-tab-panel")}`,
});
const sidebarTab = (tab) => ({
  name: `the ${tab} tab`,
  open: click(`[data-tab="${tab}"]`),
  drawn: `document.querySelector('[data-tab="${tab}"]')?.getAttribute('aria-selected') === 'true' && ${settled("#right-sidebar-panel")}`,
});
const closeOverlay = `document.querySelector('[role=dialog] button[aria-label="Close"]').click()`;

// In the order a user might meet them; each step's `after` puts the frame back as it was.
const AREAS = [
  { name: "the settings dialog (API Keys)", open: click("#open-settings"), drawn: settled("#settings-tab-panel") },
  ...["models", "guidance", "system_logs", "data", "agents"].map(settingsTab),
  { name: "closing settings", open: closeOverlay, drawn: "!document.querySelector('#settings-dialog')", skip: true },
  ...["schedule", "history", "skills", "macros", "insights"].map(sidebarTab),
  { name: "back to Define", open: click('[data-tab="define"]'), drawn: "!!document.querySelector('[aria-label=\"Mission goal\"]')", skip: true },
  {
    name: "Live Mode",
    open: clickText("#right-sidebar-panel", "Live"),
    drawn: `!!document.querySelector('[aria-label="Live Mode panel"]') && ${settled('[aria-label="Live Mode panel"]')}`,
  },
  { name: "back to Prompt", open: clickText("#right-sidebar-panel", "Prompt"), drawn: "!!document.querySelector('[aria-label=\"Mission goal\"]')", skip: true },
  {
    name: "Private Workspaces",
    open: clickText('[aria-label="Where new missions run"]', "Private Workspace"),
    drawn: settled('div[aria-label="Private Workspace"]'),
  },
  { name: "back to My Desktop", open: clickText('[aria-label="Where new missions run"]', "My Desktop"), drawn: "true", skip: true },
  { name: "Tailor", open: click('[data-onboarding="tailor-entry"]'), drawn: `!!document.querySelector('[data-testid="tailor-panel"]') && ${settled('[data-testid="tailor-panel"]')}` },
  { name: "closing Tailor", open: closeOverlay, drawn: "!document.querySelector('[role=dialog]')", skip: true },
  { name: "the World Model library", open: click('[title="World Model library"]'), drawn: settled("[role=dialog]") },
  { name: "closing the library", open: closeOverlay, drawn: "!document.querySelector('[role=dialog]')", skip: true },
];

// Clicks, then waits for the area to be in the page and for the frame that paints it; a 10 ms
// heartbeat runs from before the click to that frame.
const MEASURE = `
  const done = arguments[arguments.length - 1];
  const drawn = () => { try { return DRAWN; } catch { return false; } };
  (() => { ${START_BEAT} })();
  const clicked = performance.now();
  try { OPEN; } catch (error) { done({ error: 'could not open: ' + error, gap: ${STOPPED_BEAT_GAP} }); return; }
  const check = () => {
    if (drawn()) {
      // The frame callback runs just before the frame is painted.
      requestAnimationFrame(() => {
        const painted = performance.now();
        done({ paint: painted - clicked, gap: ${STOPPED_BEAT_GAP} });
      });
    } else if (performance.now() - clicked > 15000) {
      done({ error: 'not drawn within 15 s', gap: ${STOPPED_BEAT_GAP} });
    } else setTimeout(check, 1);
  };
  check();`;

async function oneRun() {
  const app = await startApp({ dataHome: makeQuietDataHome() });
  try {
    await passSplash(app);
    await sleep(settleMs);
    const result = { areas: {} };
    for (const area of AREAS) {
      const body = MEASURE.replace("DRAWN", area.drawn).replace("OPEN", area.open);
      const measured = await app.executeAsync(body, [], 30000);
      if (measured.error) {
        await app.screenshot?.(`bench-first-open-${area.name.replace(/\W+/g, "-")}`);
        throw new Error(`${area.name}: ${measured.error}`);
      }
      if (!area.skip) result.areas[area.name] = measured;
      // Lets the area's own follow-up work (its first reads) end before the next click.
      await sleep(1000);
    }
    return result;
  } finally {
    await app.stop();
  }
}

const results = [];
for (let run = 0; run < runs; run++) {
  const result = await oneRun();
  results.push(result);
  console.error(`run ${run + 1}: ${JSON.stringify(result)}`);
}

const mid = (pick) => median(results.map(pick));
const rows = [];
for (const area of AREAS.filter((a) => !a.skip)) {
  rows.push({ measure: `first open of ${area.name}: click to first paint (goal ≤ 300 ms)`, ours: mid((r) => r.areas[area.name].paint), unit: "ms" });
  rows.push({ measure: `first open of ${area.name}: largest heartbeat gap (goal ≤ 250 ms)`, ours: mid((r) => r.areas[area.name].gap), unit: "ms" });
}
const out = process.argv[2];
if (out) writeFileSync(out, JSON.stringify({ runs: results, rows }, null, 2));
else console.log(JSON.stringify(rows, null, 2));
