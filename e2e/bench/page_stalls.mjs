// Benchmark, not a test: whether the page keeps answering while large inputs are read, and
// whether a compute run ends at its limit. A 10 ms heartbeat runs in the page during each load; a
// row gives its largest gap between ticks (goal ≤ 250 ms). The extraction rows drop a folder on the
// window, from the drop to the import's notice (which a drop shows once, when its last run ended):
// a 25 MiB HTML, a 20 MiB chat export, 10,000 small files, a 24 MiB macro library export, and a
// folder like a real one, an 8 MB HTML page and ten small archives, whose time from the drop to its
// notice is set against the same page dropped without the archives. The macro row imports a 30 MiB
// recordings file through the Macros tab's Import, from the file's choice to the status line. The
// compute rows give the slowest end of ten runs of each loop after its start, with a 1,500 ms limit
// (goal ≤ 1,750 ms).
//
//   xvfb-run -a node e2e/bench/page_stalls.mjs [out.json]

import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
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
import { START_BEAT, STOPPED_BEAT_GAP } from "./heartbeat.mjs";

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
const STOP_BEAT = `
  const elapsed = performance.now() - window.__benchBeat.started;
  return {
    gap: ${STOPPED_BEAT_GAP},
    elapsed,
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
  const macros = folder("macros");
  writeFileSync(path.join(macros, "macros-export.json"), macroExport());
  // The same 8 MB page twice, in folders of their own: once beside ten small archives, once alone.
  const real = folder("real");
  const page = path.join(real, "handbook.html");
  writeFileSync(page, handbookPage(8 * 1000 * 1000));
  const staging = folder("staging");
  for (let a = 0; a < 10; a++) {
    const names = [0, 1, 2].map((d) => {
      const name = path.join(staging, `archive${a}-doc${d}.md`);
      writeFileSync(name, archivedNote(a, d));
      return name;
    });
    execFileSync("zip", [
      "-q",
      "-j",
      path.join(real, `bundle-${a}.zip`),
      ...names,
    ]);
  }
  const bare = folder("bare");
  copyFileSync(page, path.join(bare, "handbook.html"));
  return { root, folders: { html, chat, small, macros, real, bare } };
}

// A macro library export of ordinary recordings, about 10,000 of them in 24 MiB.
function macroExport() {
  const window = {
    recordedId: "native_65552",
    titleSnapshot: "Invoices - Sim Browser",
    processSnapshot: "simbrowser.exe",
    role: "browser",
  };
  const step = (r, seq) =>
    seq % 3 === 0
      ? {
          seq,
          tOffsetMs: seq * 400,
          action: "click",
          recordedWindowId: window.recordedId,
          stepOrigin: "os",
          params: {
            type: "click",
            windowId: window.recordedId,
            relX: 0.42,
            relY: 0.17,
          },
          elementAnchor: {
            name: `Approve invoice ${r}`,
            controlType: "button",
          },
        }
      : seq % 3 === 1
        ? {
            seq,
            tOffsetMs: seq * 400,
            action: "type",
            recordedWindowId: window.recordedId,
            stepOrigin: "os",
            params: {
              type: "type",
              windowId: window.recordedId,
              text: `INV-${r}-${seq} approved for payment run`,
            },
          }
        : {
            seq,
            tOffsetMs: seq * 400,
            action: "navigate",
            recordedWindowId: window.recordedId,
            stepOrigin: "os",
            params: {
              type: "navigate",
              url: `https://portal.example/invoices/${r}/${seq}`,
            },
          };
  const recordings = [];
  for (let r = 0, size = 0; size < 24 * 1024 * 1024 - 4000; r++) {
    const recording = {
      schemaVersion: 6,
      recordingId: `export_${r}`,
      displayName: `Approve the weekly invoices ${r}`,
      createdAt: 1_700_000_000_000 + r,
      defaultDelayMs: 400,
      windows: [window],
      source: "desktop",
      notes:
        "Every Monday: open the invoice portal, approve what finance flagged, and note the run.",
      steps: Array.from({ length: 9 }, (_, seq) => step(r, seq)),
    };
    size += JSON.stringify(recording).length + 1;
    recordings.push(recording);
  }
  return JSON.stringify({
    schema: "corvanthe-macro-export-v2",
    exportedAt: 1_700_000_000_000,
    recordings,
  });
}

// A page like a saved handbook: styles, scripts, navigation, headed sections of prose, tables and lists.
function handbookPage(bytes) {
  const head = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Operations handbook</title>
<style>${".section{margin:0 auto;max-width:72em}td{padding:2px 8px}.nav a{color:#245}".repeat(200)}</style>
<script>${"window.dataLayer=window.dataLayer||[];function gtag(){dataLayer.push(arguments)}".repeat(200)}</script>
</head><body><nav class="nav">${Array.from({ length: 40 }, (_, i) => `<a href="#s${i}">Section ${i}</a>`).join(" | ")}</nav>`;
  const section = (
    i,
  ) => `<section class="section" id="s${i}"><h2>${i}. Month-end close for region ${i % 12}</h2>
<p>Every month the controller opens the <b>ledger</b> in the finance portal, exports the trial balance to a spreadsheet and
checks each account against the bank statement. Differences above 50 EUR go to the <a href="/wiki/recon">reconciliation queue</a>,
and the team lead signs off in the approvals tool before the fifth working day.</p>
<ul><li>Open the finance portal and choose period ${(i % 12) + 1}</li><li>Export the trial balance as CSV</li>
<li>Compare against the bank statement</li><li>File the differences in the queue</li></ul>
<table><tr><th>Account</th><th>Owner</th><th>Due</th></tr>${Array.from({ length: 6 }, (_, r) => `<tr><td>${4000 + r}</td><td>Team ${r}</td><td>day ${r + 1}</td></tr>`).join("")}</table>
<script>track("section-${i}")</script></section>\n`;
  const parts = [head];
  let size = head.length;
  for (let i = 0; size < bytes; i++) {
    const next = section(i);
    parts.push(next);
    size += next.length;
  }
  parts.push("</body></html>");
  return parts.join("");
}

const archivedNote = (a, d) =>
  `# Vendor onboarding ${a}.${d}\n\nWhen a new vendor signs, procurement creates the vendor in the ERP, ` +
  `finance checks the bank details and the buyer sends the welcome pack.\n\n1. Create the vendor\n2. Check the bank details\n3. Send the welcome pack\n`.repeat(
    4,
  );

// HALYX_BENCH_ONLY=macros,real,bare,macroImport runs only those parts (drops by folder name, then
// "compute", "macroImport", "live"); only their rows are printed.
const chosen = process.env.HALYX_BENCH_ONLY?.split(",");
const manifest = JSON.parse(readFileSync(assetManifestPath, "utf8"));
// The dropped folders, removed when the app stops.
const made = [];
const app = await startApp({ dataHome: makeQuietDataHome() });
const rows = [];
try {
  await app.waitFor(FRAME_READY, 20000);
  // Each large input is dropped on the window as a folder, as a user would: the native read, the
  // content hash, the extraction worker, redaction, storage and the Tailor panel all take part.
  await passSplash(app);
  await app.waitFor(TAILOR_ENTRY, 20000);
  const { root: dropRoot, folders } = dropFolders();
  made.push(dropRoot);
  const drops = {};
  for (const [name, folder] of Object.entries(folders)) {
    if (chosen && !chosen.includes(name)) continue;
    // The last import's notice is gone before the next drop, so its end is this drop's.
    await app.waitFor(`return !${IMPORT_ENDED}`, 20000);
    await app.execute(START_BEAT);
    await dropOnWindow(app, folder);
    await app.waitFor(`return ${IMPORT_ENDED}`, 600000);
    drops[name] = await app.execute(STOP_BEAT);
    console.error(
      `drop of ${name}: ${drops[name].notice} (${Math.round(drops[name].elapsed)} ms, gap ${Math.round(drops[name].gap)} ms)`,
    );
  }
  const gapRow = (measure, drop) => ({
    measure: `${measure} (goal ≤ 250 ms)`,
    ours: drop?.gap,
    unit: "ms",
  });
  rows.push(
    gapRow(
      "page heartbeat, largest gap: folder drop of a 25 MiB HTML",
      drops.html,
    ),
    gapRow(
      "page heartbeat, largest gap: folder drop of a 20 MiB chat export",
      drops.chat,
    ),
    gapRow(
      "page heartbeat, largest gap: folder drop of 10,000 small files",
      drops.small,
    ),
    gapRow(
      "page heartbeat, largest gap: folder drop of a 24 MiB macro export (about 10,000 recordings)",
      drops.macros,
    ),
    gapRow(
      "page heartbeat, largest gap: folder drop of an 8 MB HTML page and ten small archives",
      drops.real,
    ),
    gapRow(
      "page heartbeat, largest gap: folder drop of the 8 MB HTML page alone",
      drops.bare,
    ),
    {
      measure: "folder drop of the 8 MB HTML page alone, drop to its notice",
      ours: drops.bare?.elapsed,
      unit: "ms",
    },
    {
      measure:
        "folder drop of an 8 MB HTML page and ten small archives, drop to its notice (reference: the page alone)",
      ours: drops.real?.elapsed,
      reference: drops.bare?.elapsed,
      ratio:
        drops.real && drops.bare
          ? drops.real.elapsed / drops.bare.elapsed
          : undefined,
      unit: "ms",
    },
  );
  if (!chosen || chosen.includes("compute")) {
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
  }

  if (!chosen || chosen.includes("macroImport")) {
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
    console.error(
      `macro import: ${macros.bytes} bytes, ${macros.recordings} recordings: ${macros.status}`,
    );
    rows.push(
      gapRow(
        "page heartbeat, largest gap: Macros import of a 30 MiB recordings file",
        macros,
      ),
    );
  }
} finally {
  await app.stop();
  for (const folder of made) rmSync(folder, { recursive: true, force: true });
}

// Live Mode under a huge model reply: the scripted model answers one Live turn with a 2 MB
// intentSummary, a 3 MB assistantMessage and a 1 MB question; the heartbeat runs from the press of
// Send until the transcript shows the question, cut.
const LIVE_WINDOW = "native_65584";
const live =
  !chosen || chosen.includes("live") ? await startScriptedApp() : null;
if (live)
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
const measured = rows.filter((row) => row.ours !== undefined);
const out = process.argv[2];
if (out) writeFileSync(out, JSON.stringify({ rows: measured }, null, 2));
else console.log(JSON.stringify(measured, null, 2));
