// Benchmark, not a test: whether the page keeps answering while large inputs are read, and
// whether a compute run ends at its limit. A 10 ms heartbeat runs in the page during each load; a
// row gives its largest gap between ticks (goal ≤ 250 ms). The extraction rows drop a folder on the
// window, from the drop to the import's notice; the macro row imports a 30 MiB recordings file
// through the Macros tab's Import, from the file's choice to the status line. The compute rows give
// the slowest end of ten runs of each loop after its start, with a 1,500 ms limit (goal ≤ 1,750 ms).
//
//   xvfb-run -a node e2e/bench/page_stalls.mjs [out.json]

import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  LIVE_PANEL,
  assetManifestPath,
  dropOnWindow,
  makeQuietDataHome,
  passSplash,
  startApp,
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

const TAILOR_ENTRY =
  "return document.querySelector('[data-onboarding=tailor-entry]') !== null";
// An import ends with its notice: "Added {n}…".
const IMPORT_ENDED = "/Added \\d+/.test(document.body.innerText)";
const START_BEAT = `
  const beat = (window.__benchBeat = { last: performance.now(), gap: 0 });
  beat.timer = setInterval(() => {
    const now = performance.now();
    beat.gap = Math.max(beat.gap, now - beat.last);
    beat.last = now;
  }, 10);
  return true;`;
const STOP_BEAT = `
  const beat = window.__benchBeat;
  clearInterval(beat.timer);
  return {
    gap: Math.max(beat.gap, performance.now() - beat.last),
    notice: (document.body.innerText.match(/Added [^\\n]*/) ?? [""])[0],
  };`;

// The three folders: a 25 MiB HTML of divs with a little text, a 20 MiB chat-history export of
// thousands of conversations, and 10,000 small HTML files.
function dropFolders() {
  const root = mkdtempSync(path.join(tmpdir(), "halyx-bench-drop-"));
  const folder = (name) => {
    const made = path.join(root, name);
    mkdirSync(made);
    return made;
  };
  const html = folder("html");
  const piece = "<div>a note , done";
  writeFileSync(
    path.join(html, "large.html"),
    piece.repeat(Math.floor((25 * 1024 * 1024) / piece.length)),
  );
  const chat = folder("chat");
  const conversations = [];
  for (let c = 0, size = 0; size < 20 * 1024 * 1024; c++) {
    const conversation = {
      uuid: `c${c}`,
      name: `Conversation ${c}`,
      created_at: "2024-05-01T10:00:00Z",
      chat_messages: Array.from({ length: 40 }, (_, i) => ({
        sender: i % 2 ? "assistant" : "human",
        text:
          i % 2
            ? `Here is how:\n1. Open the CRM\n2. Run the pipeline report\n3. Export it to Excel\n4. Email finance (${c}.${i})`
            : `Every Monday I need to pull the pipeline into Excel and email finance (${c}.${i}).`,
        created_at: "2024-05-01T10:00:00Z",
      })),
    };
    size += JSON.stringify(conversation).length + 1;
    conversations.push(conversation);
  }
  writeFileSync(
    path.join(chat, "conversations.json"),
    JSON.stringify(conversations),
  );
  const small = folder("small");
  for (let i = 0; i < 10000; i++)
    writeFileSync(
      path.join(small, `note-${i}.html`),
      `<p>note ${i} , done</p>`,
    );
  return { html, chat, small };
}

const manifest = JSON.parse(readFileSync(assetManifestPath, "utf8"));
const app = await startApp({ dataHome: makeQuietDataHome() });
const rows = [];
try {
  await app.waitFor(FRAME_READY, 20000);
  // Each large input is dropped on the window as a folder, as a user would: the native read, the
  // content hash, the extraction worker, redaction, storage and the Tailor panel all take part.
  await passSplash(app);
  await app.waitFor(TAILOR_ENTRY, 20000);
  const folders = dropFolders();
  const drops = {};
  for (const [name, folder] of Object.entries(folders)) {
    // The last import's notice is gone before the next drop, so its end is this drop's.
    await app.waitFor(`return !${IMPORT_ENDED}`, 20000);
    await app.execute(START_BEAT);
    await dropOnWindow(app, folder);
    await app.waitFor(`return ${IMPORT_ENDED}`, 600000);
    drops[name] = await app.execute(STOP_BEAT);
    console.error(`drop of ${name}: ${drops[name].notice}`);
  }
  const gapRow = (measure, ms) => ({
    measure: `${measure} (goal ≤ 250 ms)`,
    ours: ms,
    unit: "ms",
  });
  rows.push(
    gapRow(
      "page heartbeat, largest gap: folder drop of a 25 MiB HTML",
      drops.html.gap,
    ),
    gapRow(
      "page heartbeat, largest gap: folder drop of a 20 MiB chat export",
      drops.chat.gap,
    ),
    gapRow(
      "page heartbeat, largest gap: folder drop of 10,000 small files",
      drops.small.gap,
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
