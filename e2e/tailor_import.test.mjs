// Tailor's candidates and drops in the real app: a data home whose "tailor.json" holds mission
// candidates gives the header's badge, the Define view's notice and the palette's walk entries;
// a folder dropped on the window (the automation drop road) opens Tailor on its import view.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, describe, it } from "node:test";
import {
  appBinary,
  dropOnWindow,
  makeQuietDataHome,
  openPalette,
  passSplash,
  picture,
  startApp,
  typeInto,
} from "./harness.mjs";

const APP_DIR = "com.corvanthe.halyx";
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
});
