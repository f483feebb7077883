// Tailor's candidate flow in the real app, start to end: an SOP folder dropped on the window while
// Tailor is closed opens it on its start view with the receipt; the candidate is bound to the
// editor window and compiled through the scripted planner, with Queue waiting behind the
// promotion gate; Walk it drives the walkthrough (two steps typed by the scripted model, one
// skipped, the last done by the user) to "Walked"; the dry run rehearses the walked macro; Queue
// then opens and queues the plan; after a restart the header's badge still counts the candidates.
// Every panel view is kept as a picture.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync, existsSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  APP_DIR,
  appBinary,
  clickButton,
  dropOnWindow,
  EDITOR_WINDOW as EDITOR,
  eventually,
  invokeCommand,
  makeScriptedModelHome,
  passSplash,
  picture,
  promptOf,
  sleep,
  startApp,
  storedList,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
  TAILOR_PANEL,
} from "./harness.mjs";

const TITLE = "Invoice Note";
const CHAT = "POST /v1/chat/completions";
const DECIDE = /You are Corvanthe Halyx Live Mode/;
const FRAME_READY =
  "return document.querySelectorAll('[role=tab]').length === 6";
const WALK = '[role=dialog][aria-label="Tailor walkthrough"]';
const CARD = `${TAILOR_PANEL} [data-testid=tailor-candidate]`;
const TAILOR_OPEN = `return document.querySelector('${TAILOR_PANEL}') !== null`;
const BADGE =
  "return document.querySelector('[data-onboarding=tailor-entry] span')?.textContent || false";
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

const plan = {
  id: "plan_invoice_note",
  goal: "Write the invoice note",
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_note",
      label: "Type the invoice note",
      targetApplication: { type: "window_title", value: "Untitled - Editor" },
      failurePolicy: "abort",
      steps: [
        { id: "focus_editor", action: "focus", params: { windowId: EDITOR } },
        {
          id: "type_number",
          action: "type",
          params: { windowId: EDITOR, text: "INV-1042" },
        },
      ],
    },
  ],
};

const typeInEditor = (text) =>
  JSON.stringify({
    intentSummary: "Type into the editor",
    confidence: 0.9,
    targetWindowId: EDITOR,
    assistantMessage: `I will type "${text}".`,
    action: { type: "type", params: { windowId: EDITOR, text } },
    consequential: false,
  });

const showPanelTab = (app, label) =>
  clickButton(app, `${TAILOR_PANEL} [role=tablist]`, label);

/** Finds the candidate's own card; other cards (the sample starter) sit beside it. */
const THE_CARD = `[...document.querySelectorAll('${CARD}')].find((c) => c.textContent.includes(${JSON.stringify(TITLE)}))`;

/** The text of the first element under the candidate's card that matches `selector`. */
const cardText = (app, selector) =>
  app.execute(
    `return ${THE_CARD}?.querySelector('${selector}')?.textContent ?? ''`,
  );

/** The card's button labelled `label`: absent, or whether it is disabled. */
const cardButtonDisabled = (app, label) =>
  app.execute(
    `const button = [...(${THE_CARD}?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === arguments[0]);
     return button ? button.disabled : 'absent';`,
    [label],
  );

/** Presses the card's enabled button labelled `label`; false when there is none. */
const pressOnCard = (app, label) =>
  app.execute(
    `const button = [...(${THE_CARD}?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === arguments[0]);
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    [label],
  );

const scrollToCard = (app) =>
  app.execute(`${THE_CARD}.scrollIntoView({ block: "start" }); return true;`);

/** Chooses `windowId` in every window picker of the card, as the user would. */
const bindCard = (app, windowId) =>
  app.execute(
    `const card = ${THE_CARD};
     const pickers = card ? [...card.querySelectorAll('select[aria-label^="Window for"]')] : [];
     if (pickers.length === 0) return false;
     for (const select of pickers) {
       if (![...select.options].some((o) => o.value === arguments[0])) return false;
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[0]);
       select.dispatchEvent(new Event('change', { bubbles: true }));
     }
     return true;`,
    [windowId],
  );

/** The panel's notice once it matches `pattern`. */
const noticeMatching = (app, pattern, timeoutMs) =>
  app.waitFor(
    `const text = document.querySelector('${TAILOR_PANEL} > [role=status]')?.textContent ?? '';
     return new RegExp(${JSON.stringify(pattern.source)}).test(text) ? text : false;`,
    timeoutMs,
  );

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

/** Drives the walkthrough: two typings by the model, one skip, the last step by the user. */
async function walkTheCandidate(app, fixture) {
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
}

describe("Tailor's candidate flow in the app", { skip: skipAll }, () => {
  let fixture;
  let dataHome;
  const running = [];
  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    dataHome = makeScriptedModelHome(fixture);
  });
  after(async () => {
    for (const app of running) await app.stop();
    await fixture?.close();
  });

  it("imports a dropped SOP folder, compiles, walks, rehearses and queues its candidate, and keeps the badge over a restart", async () => {
    const sops = path.join(dataHome, "sops");
    mkdirSync(sops);
    writeFileSync(path.join(sops, "invoice-note.md"), SOP);
    const app = await startApp({ dataHome });
    running.push(app);
    await app.setWindowRect({ width: 1920, height: 1080 });
    await app.waitFor(FRAME_READY, 20000);
    await passSplash(app);
    // Walking runs Live Mode on the bound window, which Desktop Control has to track: the editor
    // is not tracked yet, so binding it tracks it.
    const editorRow = `li[data-window-id=${EDITOR}]`;
    const rowOffers = (label) =>
      app.execute(
        `return [...document.querySelectorAll('${editorRow} button')].some((b) => b.textContent.trim() === arguments[0])`,
        [label],
      );
    await app.waitFor(`return !!document.querySelector('${editorRow}')`, 10000);
    assert.equal(await rowOffers("Track"), true);
    // The import service takes drops once the start-up wiring has run; the badge comes with it.
    await app.waitFor(
      "return document.querySelector('[data-onboarding=tailor-entry]') !== null",
      20000,
    );
    await sleep(1000);
    assert.equal(await app.execute(TAILOR_OPEN), false);

    await dropOnWindow(app, sops);
    await app.waitFor(TAILOR_OPEN, 15000);
    const receipt = await app.waitFor(
      `return document.querySelector('${TAILOR_PANEL} [data-testid=tailor-import-receipt]')?.innerText || false`,
      20000,
    );
    assert.match(receipt, /^1 added · 0 changed/);
    assert.match(receipt, /candidates? found \(deterministic, zero tokens\)/);
    assert.equal(
      await app.execute(
        `return document.querySelector('${TAILOR_PANEL} [role=tab][aria-selected=true]')?.textContent`,
      ),
      "Start",
    );
    // The header and the tabs stay in view; the start view's own end ("Skip for now") is reached
    // by scrolling the panel's body, never the whole overlay.
    const layout = await app.execute(
      `const panel = document.querySelector('${TAILOR_PANEL}');
       const overlay = panel.closest('[role=dialog]').firstElementChild;
       const body = panel.querySelector('[data-testid=tailor-panel-body]');
       const header = panel.querySelector('header').getBoundingClientRect();
       return {
         overlayScrolls: overlay.scrollHeight > overlay.clientHeight + 1,
         headerLines: Math.round(header.height),
         bodyFits: body.getBoundingClientRect().bottom <= overlay.getBoundingClientRect().bottom + 1,
       };`,
    );
    assert.deepEqual(
      { overlayScrolls: layout.overlayScrolls, bodyFits: layout.bodyFits },
      { overlayScrolls: false, bodyFits: true },
      JSON.stringify(layout),
    );
    // The panel fills the window less a 16-pixel margin.
    const box = await app.execute(
      `const r = document.querySelector('[role=dialog][aria-label=Tailor]').firstElementChild.getBoundingClientRect();
       return { left: r.left, top: r.top, right: innerWidth - r.right, bottom: innerHeight - r.bottom, width: innerWidth, height: innerHeight };`,
    );
    assert.deepEqual(
      { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
      { left: 16, top: 16, right: 16, bottom: 16 },
      JSON.stringify(box),
    );
    console.log(`the Tailor panel in a ${box.width} × ${box.height} window: ${JSON.stringify(box)}`);
    await picture(app, "tailor-candidates-start-receipt");

    // The header's estimate dialog, then back.
    assert.equal(await clickButton(app, TAILOR_PANEL, "Analyze"), true);
    await app.waitFor(
      `return /Analyze changed only/.test(document.querySelector('${TAILOR_PANEL} [role=dialog][aria-label=Analyze]')?.innerText ?? '')`,
      10000,
    );
    await picture(app, "tailor-candidates-estimate");
    assert.equal(
      await clickButton(
        app,
        `${TAILOR_PANEL} [role=dialog][aria-label=Analyze]`,
        "Close",
      ),
      true,
    );

    assert.equal(await showPanelTab(app, "Collections"), true);
    await app.waitFor(
      `return /invoice-note\\.md/.test(document.querySelector('${TAILOR_PANEL}').innerText)`,
      10000,
    );
    await picture(app, "tailor-candidates-collections");

    assert.equal(await showPanelTab(app, "Candidates"), true);
    await app.waitFor(`return !!${THE_CARD}`, 10000);

    // Bind the editor window; the promotion actions stay disabled with the gate's reasons.
    await eventually(
      () => bindCard(app, EDITOR),
      10000,
      "the editor in the window picker",
    );
    await app.waitFor(
      `return !/every surface must be bound/.test(${THE_CARD}?.querySelector('[data-testid=candidate-gate]')?.textContent ?? '')`,
      5000,
    );
    await eventually(() => rowOffers("Stop"), 5000, "the bound editor tracked");

    fixture.rules(
      { match: RESEARCH_PROMPT, reply: "Open the editor and type the number." },
      { match: PLANNING_PROMPT, reply: JSON.stringify(plan) },
    );
    assert.equal(await pressOnCard(app, "Compile"), true);
    const compiled = await app.waitFor(
      `const line = ${THE_CARD}?.querySelector('[data-testid=candidate-status]')?.textContent ?? '';
       return /^Compiled|^Compile failed/.test(line) ? line : false;`,
      60000,
    );
    assert.equal(
      compiled,
      "Compiled: 1 phase(s), 2 step(s). Open in Define to review or Run now.",
    );
    assert.ok(
      fixture.requestsTo(CHAT).some((r) => PLANNING_PROMPT.test(promptOf(r))),
      "the planner was asked",
    );
    await app.waitFor(
      `return !!${THE_CARD}?.querySelector('[data-testid=candidate-plan]')`,
      10000,
    );
    assert.equal(await cardButtonDisabled(app, "Queue"), true);
    assert.match(
      await cardText(app, "[data-testid=candidate-gate]"),
      /^Promotion gate: .*walk it once or run a passing dry run/,
    );
    await scrollToCard(app);
    await picture(app, "tailor-candidates-compiled");

    // A quote opens the evidence viewer.
    const quoted = await app.execute(
      `const quote = [...(${THE_CARD}?.querySelectorAll('li > button') ?? [])].find((b) => b.textContent.startsWith('“'));
       if (!quote) return false; quote.click(); return true;`,
    );
    if (quoted) {
      await app.waitFor(
        `return !!document.querySelector('${TAILOR_PANEL} [aria-label=Evidence]')`,
        10000,
      );
      await picture(app, "tailor-candidates-evidence");
      await clickButton(app, `${TAILOR_PANEL} [aria-label=Evidence]`, "Close");
    }

    // Walk it, to "Walked".
    await eventually(
      () => pressOnCard(app, "Walk it"),
      5000,
      "Walk it enabled",
    );
    await walkTheCandidate(app, fixture);
    // The model's steps acted in the bound window: the simulated editor holds what they typed.
    const editorState = await invokeCommand(app, "uia_post_state", { hwnd: 65552 });
    assert.match(editorState?.focused?.value ?? "", /INV-1042 total 99\.00/, JSON.stringify(editorState));
    console.log(`the editor after the walk: ${JSON.stringify(editorState?.focused?.value)}`);
    const macrosFile = path.join(dataHome, APP_DIR, "macros.json");
    const recording = await eventually(
      () =>
        storedList(macrosFile, "recordings").find(
          (r) => r.displayName === `Tailor · ${TITLE}`,
        ),
      10000,
      "macros.json with the walked recording",
    );
    // Polishing merges the two typings into the editor's one field; the skipped step left nothing.
    assert.deepEqual(
      recording.steps
        .filter((s) => s.action === "type")
        .map((s) => s.params.text),
      ["INV-1042 total 99.00"],
    );
    assert.equal(await clickButton(app, WALK, "Back to the candidates"), true);
    assert.equal(
      await app.waitFor(
        `return ${THE_CARD}?.querySelector('[data-testid=candidate-readiness]')?.textContent || false`,
        5000,
      ),
      "Walked",
    );
    await scrollToCard(app);
    await picture(app, "tailor-candidates-walked-card");

    // The dry run rehearses the walked macro against the desktop as it is now.
    assert.equal(await pressOnCard(app, "Dry run"), true);
    const dryRun = await noticeMatching(app, /^Dry run/, 20000);
    assert.equal(dryRun, "Dry run passed — every step resolves.");
    await picture(app, "tailor-candidates-dry-run");

    // Walked and compiled, the gate opens: Queue puts the plan in the mission queue.
    assert.equal(await cardText(app, "[data-testid=candidate-gate]"), "");
    assert.equal(await cardButtonDisabled(app, "Queue"), false);
    assert.equal(await pressOnCard(app, "Queue"), true);
    assert.equal(
      await noticeMatching(app, /^Queued/, 5000),
      "Queued (Insights → Queue).",
    );
    await picture(app, "tailor-candidates-queued");
    const queued = await app.execute(
      `const items = JSON.parse(localStorage.getItem('corvanthe_halyx_mission_queue_v1') ?? '[]');
       return items.map((item) => ({ kind: item.kind, label: item.label, tailor: item.plan?.metadata?.tailorCandidateId !== undefined }));`,
    );
    assert.deepEqual(queued, [{ kind: "plan", label: TITLE, tailor: true }]);

    assert.equal(await showPanelTab(app, "Contradictions"), true);
    await picture(app, "tailor-candidates-contradictions");
    assert.equal(await showPanelTab(app, "Timeline"), true);
    await app.waitFor(
      `const text = document.querySelector('${TAILOR_PANEL}').innerText;
       return /generate · compiled/.test(text) && /promote · queue/.test(text);`,
      5000,
    );
    await picture(app, "tailor-candidates-timeline");

    const badge = await app.waitFor(BADGE, 10000);
    // The candidates reach the store file a moment after the last change.
    await sleep(1500);
    await app.stop();
    running.pop();

    const again = await startApp({ dataHome });
    running.push(again);
    await again.waitFor(FRAME_READY, 20000);
    await passSplash(again);
    assert.equal(await again.waitFor(BADGE, 20000), badge);
    await picture(again, "tailor-candidates-badge-after-restart");
  });
});
