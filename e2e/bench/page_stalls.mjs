// Benchmark, not a test: whether the page keeps answering while large inputs are read, and
// whether a compute run ends at its limit. A 10 ms heartbeat runs in the page during each load; a
// row gives its largest gap between ticks (goal ≤ 250 ms); the macro row imports a 30 MiB
// recordings file through the Macros tab's Import, from the file's choice to the status line. The compute rows give the slowest end
// of ten runs of each loop after its start, with a 1,500 ms limit (goal ≤ 1,750 ms).
//
//   xvfb-run -a node e2e/bench/page_stalls.mjs [out.json]

import { readFileSync, writeFileSync } from "node:fs";
import { assetManifestPath, startApp } from "../harness.mjs";
import {
  LIVE_PANEL,
  startLiveSession,
  startScriptedApp,
  trackWindow,
  typeLiveCommand,
} from "../harness.mjs";

const FRAME_READY =
  "return document.querySelectorAll('[role=tab]').length === 6";
const chunkOf = (manifest, source) => `/${manifest[source].file}`;

// Runs `body` (an async function's text over `chunk`) with the heartbeat on: answers the largest gap.
const HEARTBEAT = `
  const beat = async (work) => {
    let last = performance.now(), gap = 0;
    const timer = setInterval(() => {
      const now = performance.now();
      gap = Math.max(gap, now - last);
      last = now;
    }, 10);
    try { await work(); } finally { clearInterval(timer); }
    return Math.max(gap, performance.now() - last);
  };`;

const manifest = JSON.parse(readFileSync(assetManifestPath, "utf8"));
const app = await startApp();
const rows = [];
try {
  await app.waitFor(FRAME_READY, 20000);
  const extraction = await app.executeAsync(
    `const [chunk, done] = arguments; ${HEARTBEAT}
     import(chunk).then(async (extract) => {
       const encoder = new TextEncoder();
       const html = encoder.encode("<div>".repeat(5 * 1024 * 1024));
       const turns = [];
       for (let i = 0; turns.length * 120 < 20 * 1024 * 1024; i++)
         turns.push({ role: i % 2 ? "assistant" : "user", content: "a line of the chat, said once more " + i });
       const chat = encoder.encode(JSON.stringify({ title: "chat", messages: turns }));
       const small = Array.from({ length: 10000 }, (_, i) => encoder.encode("<p>note " + i + " , done</p>"));
       const out = {};
       out.html = await beat(() => extract.extractText(html, "html"));
       out.chat = await beat(() => extract.extractText(chat, "json"));
       out.small = await beat(() => Promise.all(small.map((bytes) => extract.extractText(bytes, "html"))));
       done(out);
     }).catch((error) => done({ failed: String(error) }));`,
    [chunkOf(manifest, "tailor/extract/pageExtraction.ts")],
    300000,
  );
  if (extraction.failed) throw new Error(extraction.failed);
  const gapRow = (measure, ms) => ({
    measure: `${measure} (goal ≤ 250 ms)`,
    ours: ms,
    unit: "ms",
  });
  rows.push(
    gapRow(
      "page heartbeat, largest gap: extraction of a 25 MiB HTML",
      extraction.html,
    ),
    gapRow(
      "page heartbeat, largest gap: extraction of a 20 MiB chat export",
      extraction.chat,
    ),
    gapRow(
      "page heartbeat, largest gap: extraction of 10,000 small files",
      extraction.small,
    ),
  );

  const compute = await app.executeAsync(
    `const [chunk, done] = arguments;
     import(chunk).then(async (compute) => {
       const runner = compute.pageComputeRunner();
       const loops = {
         allocation: "const a = []; for (;;) a.push({ n: a.length, s: 'x' + a.length });",
         busy: "for (;;) {}",
       };
       const out = {};
       for (const [name, code] of Object.entries(loops)) {
         out[name] = [];
         for (let i = 0; i < 10; i++) {
           const started = performance.now();
           const result = await runner.runCode("env_bench", code, 1500);
           out[name].push({ ms: performance.now() - started, timedOut: result.timedOut });
         }
       }
       done(out);
     }).catch((error) => done({ failed: String(error) }));`,
    [chunkOf(manifest, "workspaces/drivers/webComputeRunner.ts")],
    120000,
  );
  if (compute.failed) throw new Error(compute.failed);
  for (const [name, runs] of Object.entries(compute))
    rows.push({
      measure: `compute deadline: slowest end of ten ${name} loops, 1,500 ms limit (goal ≤ 1,750 ms)${runs.every((r) => r.timedOut) ? "" : ", some did not time out"}`,
      ours: Math.max(...runs.map((r) => r.ms)),
      unit: "ms",
    });

  await app.execute("document.querySelector('[data-tab=macros]').click()");
  await app.waitFor(
    "return !!document.querySelector('input[aria-label=\"Import macro file\"]')",
    10000,
  );
  const macros = await app.executeAsync(
    `const done = arguments[0]; ${HEARTBEAT}
     (async () => {
     const step = (seq) => ({
       seq, tOffsetMs: seq * 250, action: "type", recordedWindowId: "native_65552", stepOrigin: "os",
       params: { type: "type", windowId: "native_65552", text: "a line typed into the editor, once more " + seq },
     });
     const recordings = [];
     let size = 0;
     for (let i = 0; size < 30 * 1024 * 1024 - 20000; i++) {
       const recording = {
         schemaVersion: 5, recordingId: "bench_" + i, displayName: "Recording " + i, createdAt: 1000 + i,
         defaultDelayMs: 400, windows: [], source: "os",
         steps: Array.from({ length: 40 }, (_, seq) => step(seq)),
       };
       size += JSON.stringify(recording).length + 1;
       recordings.push(recording);
     }
     const text = JSON.stringify({ recordings });
     const bytes = text.length, count = recordings.length;
     const input = document.querySelector('input[aria-label="Import macro file"]');
     const transfer = new DataTransfer();
     transfer.items.add(new File([text], "bench.json", { type: "application/json" }));
     recordings.length = 0;
     // The file's making leaves garbage of its own: collected before the heartbeat starts.
     await new Promise((resolve) => setTimeout(resolve, 3000));
     const status = () => document.querySelector("[role=status]")?.textContent ?? "";
     const gap = await beat(() => new Promise((resolve) => {
       input.files = transfer.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));
       const poll = setInterval(() => {
         if (!status().startsWith("Imported ")) return;
         clearInterval(poll);
         resolve();
       }, 20);
     }));
     return { gap, bytes, recordings: count, status: status() };
     })().then(done,
       (error) => done({ failed: String(error) }));`,
    [],
    300000,
  );
  if (macros.failed) throw new Error(macros.failed);
  console.error(`macro import: ${macros.bytes} bytes, ${macros.recordings} recordings: ${macros.status}`);
  rows.push(
    gapRow(
      "page heartbeat, largest gap: Macros import of a 30 MiB recordings file",
      macros.gap,
    ),
  );
} finally {
  await app.stop();
}

// Live Mode under a huge model reply: the scripted model answers one Live turn with a 2 MB
// intentSummary, a 3 MB assistantMessage and a 1 MB question; the heartbeat runs from the press of
// Send until the transcript shows the question, cut.
const LIVE_WINDOW = "native_65584";
const live = await startScriptedApp();
try {
  const { app: liveApp, fixture } = live;
  const filler = (word, bytes) => word.repeat(Math.ceil(bytes / word.length));
  fixture.rules({
    match: /You are Corvanthe Halyx Live Mode/,
    reply: JSON.stringify({
      intentSummary: filler(
        "what the user wants, said again ",
        2 * 1024 * 1024,
      ),
      confidence: 0.2,
      targetWindowId: LIVE_WINDOW,
      assistantMessage: filler(
        "a very long answer, said again ",
        3 * 1024 * 1024,
      ),
      action: {
        type: "ask_user",
        params: {
          question: filler("which one do you mean, again ", 1024 * 1024),
        },
      },
    }),
  });
  await trackWindow(liveApp, LIVE_WINDOW);
  await startLiveSession(liveApp);
  await typeLiveCommand(liveApp, "find the file");
  const reply = await liveApp.executeAsync(
    `const done = arguments[0]; ${HEARTBEAT}
     (async () => {
       const log = () => document.querySelector('${LIVE_PANEL} [role=log]')?.textContent ?? "";
       const send = [...document.querySelectorAll('${LIVE_PANEL} button')].find((b) => b.textContent.trim() === "Send");
       const gap = await beat(() => new Promise((resolve) => {
         send.click();
         const poll = setInterval(() => {
           if (!log().includes("which one do you mean, again")) return;
           clearInterval(poll);
           resolve();
         }, 20);
       }));
       return { gap, chars: document.querySelector('${LIVE_PANEL}').textContent.length };
     })().then(done, (error) => done({ failed: String(error) }));`,
    [],
    300000,
  );
  if (reply.failed) throw new Error(reply.failed);
  console.error(`live reply: the panel holds ${reply.chars} characters`);
  rows.push({
    measure:
      "page heartbeat, largest gap: a Live Mode reply of 6 MB of text (goal ≤ 250 ms)",
    ours: reply.gap,
    unit: "ms",
  });
} finally {
  await live.stop();
}
const out = process.argv[2];
if (out) writeFileSync(out, JSON.stringify({ rows }, null, 2));
else console.log(JSON.stringify(rows, null, 2));
