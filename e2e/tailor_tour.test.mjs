// Tell and Tour in the real app. Tell's microphone answers that speech is not available and the
// app stays up. A tour with typed notes runs while the test brings the simulated editor and mail
// windows to the front (focus_native_window through the page's door), with a canvas stream
// standing in for the screen-share picker; closing Tailor leaves the floating tour button, which
// brings the tour back, and finishing puts the tour document into the "Tours" collection.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import {
  appBinary,
  clickButton,
  invokeCommand,
  makeQuietDataHome,
  passSplash,
  picture,
  runFromPalette,
  startApp,
  typeInto,
} from "./harness.mjs";

const EDITOR = { id: "native_65552", hwnd: 65552, title: "Untitled - Editor" };
const MAIL = { id: "native_65584", hwnd: 65584, title: "Inbox - Mail" };
const TAILOR = "[role=dialog][aria-label=Tailor]";
const TELL = "[role=dialog][aria-label='Tell Tailor']";
const TOUR = "[role=dialog][aria-label='Tailor tour']";
const INDICATOR = "[data-testid=tailor-tour-indicator]";
const TITLE = "Invoice follow-up";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const textOf = (app, selector) =>
  app.execute("return document.querySelector(arguments[0])?.innerText ?? ''", [
    selector,
  ]);

/** Tracks a simulated window from the Desktop Control list. */
async function track(app, window) {
  const row = `li[data-window-id=${window.id}]`;
  await app.waitFor(`return !!document.querySelector('${row}')`, 10000);
  assert.equal(await clickButton(app, row, "Track"), true);
  await app.waitFor(
    `return [...document.querySelectorAll('${row} button')].some((b) => b.textContent.trim() === 'Stop')`,
    5000,
  );
}

/** Brings a window to the front and waits for the tour's next scene, which names it. */
async function focus(app, window) {
  const scenes = `[...document.querySelectorAll("${TOUR} [data-testid=tour-scenes] p[title]")]`;
  const before = await app.execute(`return ${scenes}.length`);
  const answer = await invokeCommand(app, "focus_native_window", {
    hwnd: window.hwnd,
  });
  assert.equal(answer?.error, undefined, `focus ${window.title}`);
  await app.waitFor(
    `const shown = ${scenes}; return shown.length > ${before} && shown.at(-1).title === ${JSON.stringify(window.title)}`,
    10000,
  );
}

async function addNote(app, text) {
  await typeInto(app, `${TOUR} input[aria-label=Note]`, text);
  assert.equal(await clickButton(app, TOUR, "Add note"), true);
  await app.waitFor(
    `return document.querySelector("${TOUR} [data-testid=tour-narration]")?.innerText.includes(${JSON.stringify(`(note) ${text}`)})`,
    5000,
  );
}

/** The screen-share picker answers a playing canvas stream, as a shared screen would. */
const CANVAS_SHARE = `
  const canvas = document.createElement('canvas');
  canvas.width = 640;
  canvas.height = 360;
  const context = canvas.getContext('2d');
  let frame = 0;
  setInterval(() => {
    context.fillStyle = frame++ % 2 ? '#1f6f5c' : '#26806a';
    context.fillRect(0, 0, 640, 360);
    context.fillStyle = '#fff';
    context.fillText('Shared screen ' + frame, 20, 40);
  }, 100);
  window.__canvasShares = 0;
  const getDisplayMedia = async () => {
    window.__canvasShares++;
    return canvas.captureStream(10);
  };
  // Set on the prototype: a property set on navigator.mediaDevices itself is lost when the engine
  // collects that wrapper and makes a new one, and the page then reaches the real picker.
  if (globalThis.MediaDevices) MediaDevices.prototype.getDisplayMedia = getDisplayMedia;
  else Object.defineProperty(navigator, 'mediaDevices', { value: { getDisplayMedia }, configurable: true });
  return true;`;

describe("Tell and Tour in the app", { skip: skipAll }, () => {
  let app;

  before(async () => {
    app = await startApp({ dataHome: makeQuietDataHome() });
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
  });

  it("says the microphone is not available in Tell, and the app stays up", async () => {
    assert.equal(
      await runFromPalette(app, "Tell Tailor how something works…"),
      true,
    );
    await app.waitFor(`return !!document.querySelector("${TELL}")`, 10000);
    await app.execute(
      `document.querySelector("${TELL} button[aria-label=Dictate]").click(); return true;`,
    );
    const problem = await app.waitFor(
      `return document.querySelector("${TELL} [data-testid=tell-problem]")?.textContent || false`,
      5000,
    );
    assert.equal(problem, "Speech recognition is not available in this build.");
    await typeInto(
      app,
      `${TELL} textarea`,
      "Every Friday I open the ledger, then I post the invoices, after that I email the totals.",
    );
    await picture(app, "tailor-tour-tell-dialog");
    assert.equal(await clickButton(app, TELL, "Save note"), true);
    const notice = await app.waitFor(
      `return document.querySelector("${TAILOR} [role=status]")?.textContent || false`,
      10000,
    );
    assert.match(notice, /^Added 1/);
    // Still answering, and still the same page.
    assert.equal(await app.execute("return document.readyState"), "complete");
    await app.execute(
      `document.querySelector("${TAILOR} [aria-label=Close]").click(); return true;`,
    );
  });

  it("records a tour with typed notes across the editor and the mail, and finishes it into Tours", async () => {
    await track(app, EDITOR);
    await track(app, MAIL);
    assert.equal(
      await runFromPalette(app, "Give Tailor a tour (screen + voice)…"),
      true,
    );
    await app.waitFor(
      `return !!document.querySelector("${TOUR} [data-testid=tour-setup]")`,
      10000,
    );
    const setup = await app.execute(
      `const dialog = document.querySelector(arguments[0]);
       const box = (label) => [...dialog.querySelectorAll('label')].find((l) => l.textContent.includes(label))?.querySelector('input');
       return {
         narrate: box('Narrate').checked, narrateDisabled: box('Narrate').disabled,
         windows: [...dialog.querySelectorAll('fieldset label')].map((l) => [l.textContent, l.querySelector('input').checked]).sort((a, b) => a[0].localeCompare(b[0])),
         share: box('Share my screen').checked, text: dialog.innerText,
       };`,
      [TOUR],
    );
    assert.deepEqual(
      { ...setup, text: undefined },
      {
        narrate: false,
        narrateDisabled: true,
        windows: [
          [`${MAIL.title} · mail.exe`, true],
          [`${EDITOR.title} · editor.exe`, true],
        ],
        share: false,
        text: undefined,
      },
    );
    assert.match(
      setup.text,
      /Speech recognition is not available here — type notes instead\./,
    );
    await typeInto(
      app,
      `${TOUR} input[placeholder='What are you showing?']`,
      TITLE,
    );
    await app.execute(
      `[...document.querySelectorAll("${TOUR} label")].find((l) => l.textContent.includes('Share my screen')).querySelector('input').click(); return true;`,
    );
    await picture(app, "tailor-tour-setup");

    assert.equal(await app.execute(CANVAS_SHARE), true);
    // The tour's first poll records whatever is in front; putting the editor there first means
    // each focus below changes the front window, whether or not that poll has run yet.
    const front = await invokeCommand(app, "focus_native_window", {
      hwnd: EDITOR.hwnd,
    });
    assert.equal(front?.error, undefined, `focus ${EDITOR.title}`);
    assert.equal(await clickButton(app, TOUR, "Start the tour"), true);
    await app.waitFor(
      `return !!document.querySelector("${TOUR} [data-testid=tour-live]")`,
      10000,
    );
    assert.equal(await app.execute("return window.__canvasShares"), 1);
    await focus(app, MAIL);
    await addNote(app, "I open the overdue invoices in the mail");
    await focus(app, EDITOR);
    await addNote(app, "then I write the reminder in the editor");
    await focus(app, MAIL);
    const live = await textOf(app, `${TOUR} [data-testid=tour-live]`);
    assert.doesNotMatch(live, /Screen sharing unavailable/);
    assert.match(live, /● Recording/);
    await picture(app, "tailor-tour-live");

    await app.execute(
      `document.querySelector("${TAILOR} [aria-label=Close]").click(); return true;`,
    );
    const indicator = await app.waitFor(
      `return document.querySelector("${INDICATOR}")?.textContent || false`,
      5000,
    );
    assert.equal(indicator, "Tailor tour recording · open to finish");
    await picture(app, "tailor-tour-indicator");
    await app.execute(
      `document.querySelector("${INDICATOR}").click(); return true;`,
    );
    await app.waitFor(
      `return !!document.querySelector("${TOUR} [data-testid=tour-live]")`,
      10000,
    );
    assert.equal(
      await app.execute(`return !!document.querySelector("${INDICATOR}")`),
      false,
    );

    assert.equal(await clickButton(app, TOUR, "Finish"), true);
    const finished = await app.waitFor(
      `return document.querySelector("${TOUR} [data-testid=tour-finished]")?.innerText || false`,
      20000,
    );
    assert.match(finished, new RegExp(`Saved “${TITLE}\\.md” to Tours\\.`));
    await picture(app, "tailor-tour-finished");

    assert.equal(await clickButton(app, TOUR, "Close"), true);
    await app.execute(
      `[...document.querySelectorAll("${TAILOR} [role=tab]")].find((t) => t.textContent === 'Collections').click(); return true;`,
    );
    const tours = await app.waitFor(
      `return [...document.querySelectorAll("${TAILOR} [data-testid=tailor-collection]")].map((c) => c.innerText).find((t) => t.startsWith('Tours')) || false`,
      10000,
    );
    assert.match(tours, new RegExp(`${TITLE}\\.md`));
    await picture(app, "tailor-tour-in-tours");
  });
});
