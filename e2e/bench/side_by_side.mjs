// Benchmark, not a test: the app against the bare-webview reference (build/halyx-bench-reference),
// run interleaved (app, reference, app, reference, …) so that both sides see the same machine load;
// only the ratio within a pair says anything on a shared machine. Each run gets a fresh data folder.
//
//   xvfb-run -a node e2e/bench/side_by_side.mjs [out.json]      HALYX_BENCH_PAIRS (default 5),
//                                                             HALYX_BENCH_QUIET_ONLY=1 (no driven runs)
//
// Quiet runs (no inspector, no automation): spawn → the page's first native answer (the time the
// native side writes to $HALYX_BENCH_FIRST_ANSWER_FILE), PSS summed over every process 20 s after
// it (10 s after the app's splash has ended: it plays 8.5 s and fades out for 0.75 s), and the
// voluntary context switches of every thread over the 10 s that follow (idle).
// Driven runs (WebKitWebDriver attached to both): no-op round trips (p50, p99), 1000 calls in
// flight with each reply checked against its caller, and fetching an embedded asset of about 1 MiB.

import { existsSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { median } from "./appRuns.mjs";
import { appBinary, eventually, makeDataHome, processTree, repoRoot, sleep, spawnApp, startApp } from "../harness.mjs";

const pairs = Number(process.env.HALYX_BENCH_PAIRS ?? 5);
// Quiet runs only (start-up, memory, idle): where the driver cannot attach in time on a loaded machine.
const quietOnly = process.env.HALYX_BENCH_QUIET_ONLY === "1";
const referenceBinary = path.join(repoRoot, "build", "halyx-bench-reference");
const settleMs = 20000;
const idleMs = 10000;

// The embedded file closest to 1 MiB; the reference serves the same bytes, uncompressed, from memory.
function pickAsset() {
  const folder = path.join(repoRoot, "assets", "assets");
  const files = readdirSync(folder).map((name) => ({ name, size: statSync(path.join(folder, name)).size }));
  files.sort((a, b) => Math.abs(a.size - 2 ** 20) - Math.abs(b.size - 2 ** 20));
  return { file: path.join(folder, files[0].name), url: `/assets/${files[0].name}`, size: files[0].size };
}
const asset = pickAsset();

const sides = {
  ours: { binary: appBinary, door: "window.__HALYX_INTERNALS__", noop: "plugin:app|version", call: "plugin:path|basename", assetUrl: asset.url },
  reference: { binary: referenceBinary, door: "window.__BENCH_DOOR__", noop: "noop", call: "basename", assetUrl: "/asset" },
};

const wallNow = () => performance.timeOrigin + performance.now();

function readProc(pid, file) {
  try {
    return readFileSync(`/proc/${pid}/${file}`, "utf8");
  } catch {
    return "";
  }
}

function pssKiB(pid) {
  const match = /^Pss:\s+(\d+) kB/m.exec(readProc(pid, "smaps_rollup"));
  return match ? Number(match[1]) : 0;
}

// Voluntary context switches of every thread of the processes, by thread id: a thread that starts
// in the window counts whole, one that ends in it is lost.
function voluntarySwitches(tree) {
  const byThread = new Map();
  for (const { pid } of tree) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      const match = /^voluntary_ctxt_switches:\s+(\d+)/m.exec(readProc(pid, `task/${task}/status`));
      if (match) byThread.set(task, Number(match[1]));
    }
  }
  return byThread;
}

function switchesBetween(before, after) {
  let total = 0;
  for (const [thread, count] of after) total += count - (before.get(thread) ?? 0);
  return total;
}

async function quietRun(side) {
  const dataHome = makeDataHome();
  const answerFile = path.join(dataHome, "first-answer");
  const spawnedAt = wallNow();
  const app = spawnApp({ binary: side.binary, dataHome, env: { HALYX_BENCH_FIRST_ANSWER_FILE: answerFile } });
  try {
    const text = await eventually(() => existsSync(answerFile) && readFileSync(answerFile, "utf8").trim(), 30000, "the first native answer");
    const firstAnswer = Number(text);
    await sleep(Math.max(0, firstAnswer + settleMs - wallNow()));
    const tree = processTree(app.child.pid).map((p) => ({ ...p, pss: pssKiB(p.pid) / 1024 }));
    const pss = tree.reduce((sum, p) => sum + p.pss, 0);
    // The page's own process holds its scripts and heap: where the frontend's share shows.
    const webPss = tree.filter((p) => p.name.startsWith("WebKitWebProces")).reduce((sum, p) => sum + p.pss, 0);
    const switchesBefore = voluntarySwitches(tree);
    await sleep(idleMs);
    const switchesAfter = voluntarySwitches(processTree(app.child.pid));
    return {
      startup: firstAnswer - spawnedAt,
      pss,
      webPss,
      idleSwitches: switchesBetween(switchesBefore, switchesAfter),
      processes: tree.map((p) => `${p.name}:${p.pss.toFixed(0)}`).join(" "),
    };
  } finally {
    app.kill();
    await app.exited(5000);
    rmSync(dataHome, { recursive: true, force: true });
  }
}

const percentile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

async function drivenRun(side) {
  const dataHome = makeDataHome();
  const app = await startApp({ binary: side.binary, dataHome, env: { HALYX_BENCH_ASSET: asset.file } });
  try {
    await app.waitFor(`return !!${side.door}`, 20000);
    // The app's splash is skipped as a user would, and the page left to settle: steady state is measured.
    if (side === sides.ours) {
      await app.waitFor("const s = document.querySelector('.splash-root'); if (s) s.click(); return document.querySelector('[data-ready=ready]') !== null", 20000);
    }
    await sleep(1000);
    return await app.executeAsync(
      `const done = arguments[arguments.length - 1];
      (async () => {
        const door = ${side.door};
        const noop = ${JSON.stringify(side.noop)}, call = ${JSON.stringify(side.call)};
        for (let i = 0; i < 200; i++) await door.invoke(noop);
        // The page's clock is coarse (about 1 ms here), so a sample is a batch of sequential calls:
        // batches of 10 for the tail, and of 100 for the median, whose 0.3 ms would otherwise move
        // in steps of a third.
        const timeBatch = async (batch) => {
          const t = performance.now();
          for (let i = 0; i < batch; i++) await door.invoke(noop);
          return (performance.now() - t) / batch;
        };
        const samples = [], medians = [];
        for (let n = 0; n < 300; n++) samples.push(await timeBatch(10));
        for (let n = 0; n < 30; n++) medians.push(await timeBatch(100));
        medians.sort((a, b) => a - b);
        samples.sort((a, b) => a - b);
        await Promise.all(Array.from({ length: 200 }, () => door.invoke(noop)));
        // Three bursts of 1000, the middle time kept: one burst is a single, noisy figure.
        const bursts = [];
        let wrong = 0;
        for (let burst = 0; burst < 3; burst++) {
          const t = performance.now();
          const replies = await Promise.all(Array.from({ length: 1000 }, (_, i) => door.invoke(call, { path: '/calls/' + i })));
          bursts.push(performance.now() - t);
          wrong += replies.filter((r, i) => r !== String(i)).length;
        }
        const inFlight = bursts.sort((a, b) => a - b)[1];
        const fetches = [];
        let bytes = 0;
        for (let i = 0; i < 11; i++) {
          const t0 = performance.now();
          const body = await (await fetch(${JSON.stringify(side.assetUrl)})).arrayBuffer();
          fetches.push(performance.now() - t0);
          bytes = body.byteLength;
        }
        fetches.sort((a, b) => a - b);
        done({ p50: medians[medians.length >> 1], p99: samples[Math.floor(samples.length * 0.99)], inFlight, wrong, fetch: fetches[fetches.length >> 1], bytes });
      })().catch((e) => done({ error: String(e) }));`,
      [],
      120000,
    );
  } finally {
    await app.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
}


const runs = { ours: [], reference: [] };
for (let pair = 0; pair < pairs; pair++) {
  for (const name of ["ours", "reference"]) {
    const quiet = await quietRun(sides[name]);
    const driven = quietOnly ? { bytes: asset.size } : await drivenRun(sides[name]);
    if (driven.error) throw new Error(`${name}: ${driven.error}`);
    if (driven.wrong) throw new Error(`${name}: ${driven.wrong} replies reached the wrong caller`);
    if (driven.bytes !== asset.size) throw new Error(`${name}: fetched ${driven.bytes} bytes of ${asset.size}`);
    runs[name].push({ ...quiet, ...driven });
    console.error(`pair ${pair + 1} ${name}: ${JSON.stringify({ ...quiet, ...driven })}`);
  }
}

const measures = [
  ["spawn → first native answer", "startup", "ms", "≤ 1.10"],
  ["round trip p50", "p50", "ms", "≤ 1.10"],
  ["round trip p99", "p99", "ms", "≤ 1.20"],
  ["1000 calls in flight", "inFlight", "ms", "≤ 1.2"],
  [`fetch ${(asset.size / 2 ** 20).toFixed(2)} MiB asset`, "fetch", "ms", "≤ 1.10"],
  ["PSS of all processes, 20 s after the first answer", "pss", "MiB", "≤ 1.10"],
  ["PSS of the web process alone, at the same time", "webPss", "MiB", ""],
  ["voluntary switches, 10 s idle", "idleSwitches", "", "≤ 1.1"],
];
const quietKeys = new Set(["startup", "pss", "webPss", "idleSwitches"]);
const rows = measures.filter(([, key]) => !quietOnly || quietKeys.has(key)).map(([measure, key, unit, goal]) => ({
  measure,
  unit,
  goal,
  ours: median(runs.ours.map((r) => r[key])),
  reference: median(runs.reference.map((r) => r[key])),
  ratio: median(runs.ours.map((r, i) => r[key] / Math.max(runs.reference[i][key], 1e-9))),
}));
const out = process.argv[2];
if (out) writeFileSync(out, JSON.stringify({ pairs, rows, runs }, null, 2));
else console.log(JSON.stringify(rows, null, 2));
