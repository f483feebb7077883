// Walking a Tailor candidate in the real app: the editor tracked, an SOP folder dropped on the
// window, the candidate's window bound to the editor, Walk it, the scripted model typing two
// steps into the editor, one step skipped and the last one done by the user, and the finish that
// saves the macro and its plan and leaves the card "Walked". Screenshots of the dialog at its
// start, mid-walk and its result.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  appBinary,
  clickButton,
  eventually,
  picture,
  startScriptedApp,
  storedList,
} from "./harness.mjs";

const APP_DIR = "com.corvanthe.halyx";
const EDITOR = "native_65552";
const TITLE = "Invoice Note";
const TAILOR = "[role=dialog][aria-label=Tailor]";
const WALK = '[role=dialog][aria-label="Tailor walkthrough"]';
const CARD = "[data-testid=tailor-candidate]";
const DECIDE = /You are Corvanthe Halyx Live Mode/;
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const SOP = [
  TITLE,
  "",
  "1. Type the invoice number into the Editor",
  "2. Type a greeting into the Editor",
  "3. Type the total into the Editor",
  "4. Check the note in the Editor",
  "",
].join("\n");

const typeInEditor = (text) =>
  JSON.stringify({
    intentSummary: "Type into the editor",
    confidence: 0.9,
    targetWindowId: EDITOR,
    assistantMessage: `I will type "${text}".`,
    action: { type: "type", params: { windowId: EDITOR, text } },
    consequential: false,
  });

/** The status of each agenda step, in order. */
const stepStatuses = (app) =>
  app.execute(
    `return [...document.querySelectorAll('${WALK} [data-testid=walk-step]')].map((row) => row.dataset.status)`,
  );

const waitForStep = (app, index, status, timeoutMs = 20000) =>
  app.waitFor(
    `return document.querySelectorAll('${WALK} [data-testid=walk-step]')[${index}]?.dataset.status === '${status}'`,
    timeoutMs,
  );

describe("walking a Tailor candidate end to end", { skip: skipAll }, () => {
  let app;
  let fixture;
  let dataHome;
  let stop;

  before(async () => {
    ({ app, fixture, dataHome, stop } = await startScriptedApp());
  });

  after(async () => {
    await stop?.();
  });

  it("walks an imported candidate on the editor to Walked", async () => {
    const row = `li[data-window-id=${EDITOR}]`;
    await app.waitFor(`return !!document.querySelector('${row}')`, 10000);
    assert.equal(await clickButton(app, row, "Track"), true);

    const folder = path.join(dataHome, "invoice-sop");
    mkdirSync(folder);
    writeFileSync(path.join(folder, "invoice-note.md"), SOP);
    // The import service takes drops once the start-up wiring ran.
    await app.waitFor(
      "return document.querySelector('[data-onboarding=tailor-entry]') !== null",
      20000,
    );
    await app.execute(
      `window.webkit.messageHandlers.halyxTestDrop.postMessage(JSON.stringify({
         type: 'drop', uriList: arguments[0], x: 5, y: 5 })); return true;`,
      [`file://${encodeURI(folder)}\r\n`],
    );
    await app.waitFor(
      `return document.querySelector('${TAILOR}') !== null`,
      10000,
    );
    await app.waitFor(
      `return document.querySelector('${TAILOR} [role=status]')?.textContent.startsWith('Added') ?? false`,
      20000,
    );
    await app.execute(
      `[...document.querySelectorAll('${TAILOR} [role=tab]')].find((t) => t.textContent === 'Candidates').click()`,
    );
    await app.waitFor(
      `return [...document.querySelectorAll('${CARD}')].some((c) => c.textContent.includes('${TITLE}'))`,
      10000,
    );

    const bound = await app.execute(
      `const card = [...document.querySelectorAll('${CARD}')].find((c) => c.textContent.includes('${TITLE}'));
       for (const select of card.querySelectorAll('select')) {
         if (![...select.options].some((o) => o.value === arguments[0])) return [...select.options].map((o) => o.value);
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[0]);
         select.dispatchEvent(new Event('change', { bubbles: true }));
       }
       return true;`,
      [EDITOR],
    );
    assert.equal(bound, true, `the editor among the binding choices: ${bound}`);
    await app.waitFor(
      `const card = [...document.querySelectorAll('${CARD}')].find((c) => c.textContent.includes('${TITLE}'));
       const walk = [...card.querySelectorAll('button')].find((b) => b.textContent === 'Walk it');
       if (!walk || walk.disabled) return false;
       walk.click();
       return true;`,
      5000,
    );

    await app.waitFor(
      `return document.querySelectorAll('${WALK} [data-testid=walk-step]').length === 4`,
      10000,
    );
    assert.deepEqual(await stepStatuses(app), [
      "pending",
      "pending",
      "pending",
      "pending",
    ]);
    await picture(app, "tailor-walk-start");

    fixture.rules(
      { match: DECIDE, reply: typeInEditor("INV-1042") },
      { match: DECIDE, reply: typeInEditor(" total 99.00") },
    );
    assert.equal(await clickButton(app, WALK, "Do this step"), true);
    await waitForStep(app, 0, "done");
    assert.match(
      await app.execute(
        `return document.querySelector('${WALK} [role=log]').innerText`,
      ),
      /INV-1042/,
    );
    assert.equal(await clickButton(app, WALK, "Looks right — next"), true);
    assert.equal(await clickButton(app, WALK, "Skip"), true);
    await waitForStep(app, 1, "skipped");
    await picture(app, "tailor-walk-mid");

    assert.equal(await clickButton(app, WALK, "Do this step"), true);
    await waitForStep(app, 2, "done");
    assert.equal(await clickButton(app, WALK, "Looks right — next"), true);
    // The last step is the user's: handed over, done by hand, marked done.
    assert.equal(await clickButton(app, WALK, "Hand over to me"), true);
    await waitForStep(app, 3, "active");
    assert.match(
      await app.execute(
        `return document.querySelector('${WALK} [data-testid=walk-mode-help]').textContent`,
      ),
      /^You do this — You click; Tailor records the target/,
    );
    assert.equal(await clickButton(app, WALK, "I'm done with this step"), true);
    await waitForStep(app, 3, "done");
    assert.deepEqual(await stepStatuses(app), [
      "done",
      "skipped",
      "done",
      "done",
    ]);
    assert.equal(await clickButton(app, WALK, "Finish"), true);
    const result = await app.waitFor(
      `return document.querySelector('${WALK} [data-testid=walk-result]')?.textContent || false`,
      20000,
    );
    assert.equal(
      result,
      "Walked: the macro is saved and its plan is in the mission history.",
    );
    await picture(app, "tailor-walk-result");

    const macrosFile = path.join(dataHome, APP_DIR, "macros.json");
    const recording = await eventually(
      () =>
        storedList(macrosFile, "recordings").find(
          (r) => r.displayName === `Tailor · ${TITLE}`,
        ),
      10000,
      "macros.json with the walked recording",
    );
    // Polishing merges the two typings into the editor's one field.
    assert.deepEqual(
      recording.steps
        .filter((s) => s.action === "type")
        .map((s) => s.params.text),
      ["INV-1042 total 99.00"],
    );

    assert.equal(await clickButton(app, WALK, "Back to the candidates"), true);
    const badge = await app.waitFor(
      `const card = [...document.querySelectorAll('${CARD}')].find((c) => c.textContent.includes('${TITLE}'));
       return card?.querySelector('[data-testid=candidate-readiness]')?.textContent || false`,
      5000,
    );
    assert.equal(badge, "Walked");
    await picture(app, "tailor-walk-walked-card");
  });
});
