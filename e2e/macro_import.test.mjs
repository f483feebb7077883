// Hand-made macro files through the real app: Macros → Import of a recording whose step lacks the
// members a recorder writes, and of one whose tags are a text beside a step and a record no replay
// can read. The tab shows what was kept and what was left out, the frame stays, and after a
// restart the Macros tab opens again with "macros.json" as the import left it.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  APP_DIR,
  appBinary,
  eventually,
  makeQuietDataHome,
  passSplash,
  picture,
  startApp,
} from "./harness.mjs";

const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const typeStep = {
  seq: 1,
  action: "type",
  params: { text: "abc", windowId: "native_65552" },
};
const handMade = {
  recordings: [
    {
      schemaVersion: 1,
      recordingId: "n",
      displayName: "n",
      createdAt: 1,
      windows: [],
      steps: [typeStep],
    },
  ],
};
const textTags = {
  recordings: [
    {
      schemaVersion: 1,
      recordingId: "tagged",
      displayName: "tagged",
      createdAt: 2,
      windows: [],
      tags: "x",
      steps: [typeStep, { seq: 2, action: "shell", params: { command: "ls" } }],
    },
    { schemaVersion: 9, recordingId: "future" },
  ],
};

const status = (app) =>
  app.execute(
    "return document.querySelector('[role=status]')?.textContent ?? ''",
  );

async function importFile(app, value, name) {
  await app.execute(
    `const input = document.querySelector('input[aria-label="Import macro file"]');
     const transfer = new DataTransfer();
     transfer.items.add(new File([arguments[0]], arguments[1], { type: 'application/json' }));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    [JSON.stringify(value), name],
  );
}

const cards = (app) =>
  app.execute(
    "return [...document.querySelectorAll('[data-recording]')].map((card) => card.getAttribute('data-recording'))",
  );

async function openMacros(app) {
  await app.execute("document.querySelector('[data-tab=macros]').click()");
  await app.waitFor(
    "return !!document.querySelector('input[aria-label=\"Import macro file\"]')",
    10000,
  );
}

describe("hand-made macro files", { skip: skipAll }, () => {
  let app;
  let dataHome;

  before(async () => {
    dataHome = makeQuietDataHome();
    app = await startApp({ dataHome });
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
  });

  it("imports them, shows what was kept and left out, and opens the Macros tab again after a restart", async () => {
    await openMacros(app);
    await importFile(app, handMade, "hand-made.json");
    await app.waitFor(
      "return document.querySelector('[role=status]')?.textContent === 'Imported 1 recording(s).'",
      5000,
    );
    assert.deepEqual(await cards(app), ["n"]);
    await picture(app, "macro-import-hand-made");

    await importFile(app, textTags, "text-tags.json");
    await app.waitFor(
      "return (document.querySelector('[role=status]')?.textContent ?? '').startsWith('Imported 1 recording(s). ')",
      5000,
    );
    assert.equal(
      await status(app),
      "Imported 1 recording(s). 1 step(s) and 1 recording(s) could not be read and were left out.",
    );
    assert.deepEqual(await cards(app), ["tagged", "n"]);
    const tagged = await app.execute(
      "return document.querySelector('[data-recording=tagged]').innerText",
    );
    assert.match(tagged, /1 steps/);
    // The frame stays: its tabs and the Desktop Control panel answer.
    assert.equal(
      await app.execute(
        "return document.querySelectorAll('[role=tab]').length",
      ),
      6,
    );
    assert.notEqual(
      await app.execute("return document.body.innerText.trim()"),
      "",
    );
    await picture(app, "macro-import-drop-line");

    const storeFile = path.join(dataHome, APP_DIR, "macros.json");
    await eventually(
      () =>
        existsSync(storeFile) && /tagged/.test(readFileSync(storeFile, "utf8")),
      10000,
      "macros.json with both recordings",
    );
    const written = readFileSync(storeFile, "utf8");

    await app.closeWindow();
    assert.deepEqual(await app.exited(10000), { code: 0, signal: null });
    await app.stop();
    app = await startApp({ dataHome });
    await passSplash(app);
    await openMacros(app);
    await app.waitFor(
      "return document.querySelectorAll('[data-recording]').length === 2",
      10000,
    );
    assert.deepEqual(await cards(app), ["tagged", "n"]);
    assert.notEqual(
      await app.execute("return document.body.innerText.trim()"),
      "",
    );
    assert.equal(
      await app.execute(
        "return document.querySelectorAll('[role=alert]').length",
      ),
      0,
    );
    await picture(app, "macro-import-after-restart");
    assert.equal(readFileSync(storeFile, "utf8"), written);
  });
});
