// Tailor's candidates and drops in the real app: a data home whose "tailor.json" holds mission
// candidates gives the header's badge, the Define view's notice and the palette's walk entries;
// a folder dropped on the window (the automation drop road) opens Tailor on its import view, and a
// folder of a note, two archives and a hand-made macro export ends with one notice for the drop.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, describe, it } from "node:test";
import {
  APP_DIR,
  appBinary,
  dropOnWindow,
  makeQuietDataHome,
  openPalette,
  passSplash,
  picture,
  startApp,
  typeInto,
} from "./harness.mjs";

const FRAME_READY =
  "return document.querySelectorAll('[role=tab]').length === 6";
const TAILOR_OPEN =
  "return document.querySelector('[role=dialog][aria-label=Tailor]') !== null";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const candidate = (id, title, readiness) => ({
  id,
  title,
  goalText: `Do ${title}`,
  rationale: "",
  evidence: [],
  surfaces: [],
  readiness,
  confidence: "medium",
  automatability: 0.6,
  sourcing: "primary",
  evidenceStepRatio: 1,
  createdAt: 1,
  generatedFrom: { corpusHash: "h", orgVersion: 1 },
  version: 1,
});

function candidateHome() {
  const dataHome = makeQuietDataHome();
  const appDir = path.join(dataHome, APP_DIR);
  writeFileSync(
    path.join(appDir, "tailor.json"),
    JSON.stringify({
      corvanthe_halyx_mission_candidates_v1: {
        schemaVersion: 1,
        updatedAt: 1,
        candidates: [
          candidate("cand_1", "Invoice run", "needs_binding"),
          candidate("cand_2", "Weekly pipeline report", "ready_to_walk"),
          candidate("cand_3", "Payroll check", "needs_binding"),
          candidate("cand_4", "Old idea", "dismissed"),
        ],
      },
    }),
  );
  return dataHome;
}

describe("Tailor candidates and drops in the app", { skip: skipAll }, () => {
  const running = [];
  after(async () => {
    for (const app of running) await app.stop();
  });

  it("shows the open candidates in the badge, the Define view and the palette", async () => {
    const dataHome = candidateHome();
    const app = await startApp({ dataHome });
    running.push(app);
    await app.waitFor(FRAME_READY, 20000);
    await passSplash(app);
    const badge = await app.waitFor(
      "return document.querySelector('[data-onboarding=tailor-entry] span')?.textContent || false",
      20000,
    );
    assert.equal(badge, "3");
    const banner = await app.waitFor(
      "return document.querySelector('[data-testid=tailor-candidates-banner]')?.textContent || false",
      10000,
    );
    assert.equal(banner, "3 mission candidate(s) ready in Tailor");
    await picture(app, "tailor-import-candidates");

    await app.execute(
      "document.querySelector('[data-testid=tailor-candidates-banner]').click(); return true;",
    );
    await app.waitFor(TAILOR_OPEN, 5000);
    await picture(app, "tailor-import-opened-from-define");
    await app.execute(
      "document.querySelector('[role=dialog][aria-label=Tailor] [aria-label=Close]').click(); return true;",
    );

    await openPalette(app);
    await app.waitFor(
      "return document.querySelector('[role=dialog][aria-label=Commands]') !== null",
      5000,
    );
    // The palette lists its first 12 commands until a query narrows it.
    await typeInto(
      app,
      'input[aria-label="Search commands"]',
      "Walk a mission candidate",
    );
    const walks = await app.execute(
      "return [...document.querySelectorAll('[role=option] button')].map((b) => b.children[1].textContent).filter((t) => t.includes('Walk a mission candidate'))",
    );
    assert.deepEqual(
      walks.map((text) => text.slice(text.indexOf("Walk a mission candidate"))),
      ["Walk a mission candidate: Weekly pipeline report"],
    );
    await picture(app, "tailor-import-palette");
  });

  it("opens Tailor when a folder is dropped on the window", async () => {
    const dataHome = candidateHome();
    const dropped = path.join(dataHome, "dropped-docs");
    mkdirSync(dropped);
    writeFileSync(
      path.join(dropped, "steps.txt"),
      "1. Open the portal\n2. Export the report",
    );
    const app = await startApp({ dataHome });
    running.push(app);
    await app.waitFor(FRAME_READY, 20000);
    await passSplash(app);
    // The import service subscribes to drops in the start-up wiring.
    await app.waitFor(
      "return document.querySelector('[data-onboarding=tailor-entry] span') !== null",
      20000,
    );
    assert.equal(await app.execute(TAILOR_OPEN), false);
    await dropOnWindow(app, dropped);
    await app.waitFor(TAILOR_OPEN, 10000);
    await picture(app, "tailor-import-drop-opens-tailor");
  });

  it("ends a drop of a folder with archives and a hand-made macro export with one notice that sums it", async () => {
    const dataHome = makeQuietDataHome();
    const dropped = path.join(dataHome, "handover");
    const staging = path.join(dataHome, "staging");
    mkdirSync(dropped);
    mkdirSync(staging);
    writeFileSync(
      path.join(dropped, "steps.txt"),
      "1. Open the portal\n2. Export the report\n3. Email finance",
    );
    for (const n of [1, 2]) {
      const note = path.join(staging, `vendor-${n}.md`);
      writeFileSync(
        note,
        `# Vendor onboarding ${n}\n\n1. Create the vendor\n2. Check the bank details\n`,
      );
      execFileSync("zip", ["-q", "-j", path.join(dropped, `bundle-${n}.zip`), note]);
    }
    const navigate = (seq) => ({
      seq,
      tOffsetMs: 0,
      action: "navigate",
      recordedWindowId: "w",
      params: { url: "https://portal.example/invoices" },
    });
    // One good recording, one with a member of the wrong type in each place the reader checks.
    writeFileSync(
      path.join(dropped, "macros-export.json"),
      JSON.stringify({
        recordings: [
          { schemaVersion: 6, recordingId: "r_good", displayName: "Open invoices", createdAt: 1, windows: [], steps: [navigate(1)] },
          {
            schemaVersion: 6,
            recordingId: "r_odd",
            displayName: "Save the report",
            createdAt: 2,
            windows: [],
            tags: "x",
            notes: {},
            parameters: "x",
            steps: [
              navigate(1),
              { seq: 2, action: "click", params: null },
              { seq: 3, action: "keys", recordedWindowId: "w", params: { keys: "ctrl+s" } },
            ],
          },
        ],
      }),
    );
    const app = await startApp({ dataHome });
    running.push(app);
    await app.waitFor(FRAME_READY, 20000);
    await passSplash(app);
    await app.waitFor(
      "return document.querySelector('[data-onboarding=tailor-entry]') !== null",
      20000,
    );
    // Every notice the drop shows, sampled until the test reads them.
    await app.execute(`
      window.__notices = [];
      window.__noticeTimer = setInterval(() => {
        const notice = (document.body.innerText.match(/Added [^\\n]*/) ?? [])[0];
        if (notice && window.__notices.at(-1) !== notice) window.__notices.push(notice);
      }, 10);
      return true;`);
    await dropOnWindow(app, dropped);
    await app.waitFor("return window.__notices.length > 0", 60000);
    // The drop's last run and its synthesis are done once the notice shows; a later one would be a second.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const notices = await app.execute("clearInterval(window.__noticeTimer); return window.__notices;");
    await picture(app, "tailor-import-drop-one-notice");
    // The note, one document per archive and one per recording; the export itself is reported.
    assert.equal(notices.length, 1, `one notice for the drop: ${JSON.stringify(notices)}`);
    assert.match(notices[0], /^Added 5, skipped 1\b/);
    const body = await app.execute("return document.body.innerText");
    assert.doesNotMatch(body, /TypeError|is not a function/);
  });
});
