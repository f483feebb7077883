// Benchmark, not a test: the app against the bare-webview reference (build/halyx-bench-reference),
// run interleaved (app, reference, app, reference, …) so that both sides see the same machine load;
// only the ratio within a pair says anything on a shared machine. Each run gets a fresh data folder.
//
//   xvfb-run -a node e2e/bench/side_by_side.mjs [out.json]      HALYX_BENCH_PAIRS (default 5),
//                                                             HALYX_BENCH_QUIET_ONLY=1 (no driven runs)
//
// Quiet runs (no inspector, no automation): spawn → the page's first native answer (the time the
// native side writes to $HALYX_BENCH_FIRST_ANSWER_FILE), PSS summed over every process 20 s after
// it (10 s after the app's splash has ended: it plays 8.5 s and fades out for 0.75 s), the web
// process's alone and how it divides (webPssParts), and the voluntary context switches of every thread over the 10 s that follow (idle).
// Driven runs (both sides running at once, WebKitWebDriver attached to each, taking turns round by
// round): no-op round trips (p50, p99), 1000 calls in flight with each reply checked against its
// caller, and fetching an embedded asset of about 1 MiB.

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

// WebKit's helpers may still be writing their storage just after the program has ended: a folder
// that is not empty yet is tried again, and one that still cannot go is left in the temporary
// folder rather than ending the whole run.
const removeDataHome = (dataHome) => {
  try {
    rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (error) {
    console.error(`left ${dataHome}: ${error.code ?? error}`);
  }
};

function readProc(pid, file) {
  try {
    return readFileSync(`/proc/${pid}/${file}`, "utf8");
  } catch {
    return "";
  }
}

// The web process's PSS by kind of mapping: its own memory (anonymous and the malloc heap: the
// page's JavaScript heap, its DOM, styles and layers, compiled code) and the pages of WebKit's and
// JavaScriptCore's libraries it has touched; the rest is the other libraries and files it maps.
function webPssParts(pid) {
  const parts = { own: 0, engine: 0 };
  let kind = null;
  for (const line of readProc(pid, "smaps").split("\n")) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const name = head[1];
      kind = name === "" || name === "[heap]" ? "own" : /libwebkit2gtk|libjavascriptcoregtk/.test(name) ? "engine" : null;
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && kind) parts[kind] += Number(pss[1]) / 1024;
  }
  return parts;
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
    const webParts = tree
      .filter((p) => p.name.startsWith("WebKitWebProces"))
      .map((p) => webPssParts(p.pid))
      .reduce((sum, part) => ({ own: sum.own + part.own, engine: sum.engine + part.engine }), { own: 0, engine: 0 });
    const switchesBefore = voluntarySwitches(tree);
    await sleep(idleMs);
    const switchesAfter = voluntarySwitches(processTree(app.child.pid));
    return {
      startup: firstAnswer - spawnedAt,
      pss,
      webPss,
      webOwnPss: webParts.own,
      webEnginePss: webParts.engine,
      idleSwitches: switchesBetween(switchesBefore, switchesAfter),
      processes: tree.map((p) => `${p.name}:${p.pss.toFixed(0)}`).join(" "),
    };
  } finally {
    app.kill();
    await app.exited(5000);
    removeDataHome(dataHome);
  }
}

const percentile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

async function startDriven(side) {
  const dataHome = makeDataHome();
  const app = await startApp({ binary: side.binary, dataHome, env: { HALYX_BENCH_ASSET: asset.file } });
  try {
    await app.waitFor(`return !!${side.door}`, 20000);
    // The app's splash is skipped as a user would: steady state is measured.
    if (side === sides.ours) {
      await app.waitFor("const s = document.querySelector('.splash-root'); if (s) s.click(); return document.querySelector('[data-ready=ready]') !== null", 20000);
    }
  } catch (error) {
    await app.stop();
    removeDataHome(dataHome);
    throw error;
  }
  return { side, app, dataHome };
}

// Runs `body` in the page of one side, with `done`, `door`, `noop`, `call` and `assetUrl` in scope.
const inPage = ({ side, app }, body) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
    (async () => {
      const door = ${side.door};
      const noop = ${JSON.stringify(side.noop)}, call = ${JSON.stringify(side.call)};
      const assetUrl = ${JSON.stringify(side.assetUrl)};
      ${body}
    })().catch((e) => done({ error: String(e) }));`,
    [],
    120000,
  );

const checked = (name, result) => {
  if (result?.error) throw new Error(`${name}: ${result.error}`);
  return result;
};

// Both sides run at once and take turns, round by round, the first turn alternating: the machine's
// speed drifts over seconds (frequency, neighbours), and each round puts both sides under the same
// drift, where measuring one side after the other compared two different moments.
async function drivenPair() {
  const running = {};
  try {
    for (const name of ["ours", "reference"]) running[name] = await startDriven(sides[name]);
    await sleep(1000);
    const names = Object.keys(running);
    const turns = async (count, body, take) => {
      for (let round = 0; round < count; round++) {
        for (const name of round % 2 ? [...names].reverse() : names) take(name, checked(name, await inPage(running[name], body)));
      }
    };
    const result = Object.fromEntries(names.map((name) => [name, { samples: [], medians: [], bursts: [], fetches: [], wrong: 0, bytes: 0 }]));
    await turns(1, "for (let i = 0; i < 200; i++) await door.invoke(noop); done({});", () => {});
    // The page's clock is coarse (about 1 ms here), so a sample is a batch of sequential calls:
    // batches of 10 for the tail, and of 100 for the median, whose 0.3 ms would otherwise move in
    // steps of a third. 30 rounds give 300 and 30 of them.
    await turns(
      30,
      `const timeBatch = async (batch) => {
        const t = performance.now();
        for (let i = 0; i < batch; i++) await door.invoke(noop);
        return (performance.now() - t) / batch;
      };
      const samples = [];
      for (let n = 0; n < 10; n++) samples.push(await timeBatch(10));
      done({ samples, median: await timeBatch(100) });`,
      (name, r) => {
        result[name].samples.push(...r.samples);
        result[name].medians.push(r.median);
      },
    );
    await turns(1, "await Promise.all(Array.from({ length: 200 }, () => door.invoke(noop))); done({});", () => {});
    // Three bursts of 1000 each, the middle time kept: one burst is a single, noisy figure.
    await turns(
      3,
      `const t = performance.now();
      const replies = await Promise.all(Array.from({ length: 1000 }, (_, i) => door.invoke(call, { path: '/calls/' + i })));
      done({ ms: performance.now() - t, wrong: replies.filter((r, i) => r !== String(i)).length });`,
      (name, r) => {
        result[name].bursts.push(r.ms);
        result[name].wrong += r.wrong;
      },
    );
    await turns(
      11,
      `const t0 = performance.now();
      const body = await (await fetch(assetUrl)).arrayBuffer();
      done({ ms: performance.now() - t0, bytes: body.byteLength });`,
      (name, r) => {
        result[name].fetches.push(r.ms);
        result[name].bytes = r.bytes;
      },
    );
    return Object.fromEntries(
      names.map((name) => {
        const r = result[name];
        const samples = [...r.samples].sort((a, b) => a - b);
        return [
          name,
          { p50: median(r.medians), p99: percentile(samples, 0.99), inFlight: median(r.bursts), wrong: r.wrong, fetch: median(r.fetches), bytes: r.bytes },
        ];
      }),
    );
  } finally {
    for (const { app, dataHome } of Object.values(running)) {
      await app.stop();
      removeDataHome(dataHome);
    }
  }
}

const runs = { ours: [], reference: [] };
for (let pair = 0; pair < pairs; pair++) {
  const quiet = {};
  for (const name of ["ours", "reference"]) quiet[name] = await quietRun(sides[name]);
  const driven = quietOnly ? { ours: { bytes: asset.size }, reference: { bytes: asset.size } } : await drivenPair();
  for (const name of ["ours", "reference"]) {
    if (driven[name].wrong) throw new Error(`${name}: ${driven[name].wrong} replies reached the wrong caller`);
    if (driven[name].bytes !== asset.size) throw new Error(`${name}: fetched ${driven[name].bytes} bytes of ${asset.size}`);
    runs[name].push({ ...quiet[name], ...driven[name] });
    console.error(`pair ${pair + 1} ${name}: ${JSON.stringify({ ...quiet[name], ...driven[name] })}`);
  }
}

const measures = [
  ["spawn → first native answer", "startup", "ms", "≤ 1.10"],
  ["round trip p50", "p50", "ms", "≤ 1.10"],
  ["round trip p99", "p99", "ms", "≤ 1.20"],
  ["1000 calls in flight", "inFlight", "ms", "≤ 1.2"],
  [`fetch ${(asset.size / 2 ** 20).toFixed(2)} MiB asset`, "fetch", "ms", "≤ 1.10"],
  ["PSS of all processes, 20 s after the first answer", "pss", "MiB", "≤ 1.10"],
  ["PSS of the web process alone, at the same time", "webPss", "MiB", "≤ 1.30"],
  ["  of it, its own memory (anonymous and heap)", "webOwnPss", "MiB", ""],
  ["  of it, WebKit's and JavaScriptCore's library pages", "webEnginePss", "MiB", ""],
  ["voluntary switches, 10 s idle", "idleSwitches", "", "≤ 1.1"],
];
const quietKeys = new Set(["startup", "pss", "webPss", "webOwnPss", "webEnginePss", "idleSwitches"]);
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
