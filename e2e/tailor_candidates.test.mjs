// Tailor's candidate flow in the real app: an SOP folder dropped on the window while Tailor is
// closed opens it on its start view with the receipt; the candidate is bound to the editor window
// and compiled through the scripted planner; Queue waits behind the promotion gate; after a restart
// the header's badge still counts the candidates. Every panel view is kept as a picture.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  clickButton,
  dropOnWindow,
  eventually,
  makeScriptedModelHome,
  passSplash,
  picture,
  promptOf,
  sleep,
  startApp,
} from "./harness.mjs";

const EDITOR = "native_65552";
const CHAT = "POST /v1/chat/completions";
const RESEARCH = /You are briefing a UI-automation agent/;
const PLANNING = /create a multi-window mission plan/;
const FRAME_READY =
  "return document.querySelectorAll('[role=tab]').length === 6";
const PANEL = "[role=dialog][aria-label=Tailor] [data-testid=tailor-panel]";
const TAILOR_OPEN = `return document.querySelector('${PANEL}') !== null`;
const BADGE =
  "return document.querySelector('[data-onboarding=tailor-entry] span')?.textContent || false";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const SOP = `# Month-end close

Every month the controller closes the books in the Editor.

1. Open the ledger export in the Editor
2. Type the closing totals into the report
3. Save the report and send it to finance
`;

const plan = {
  id: "plan_month_end",
  goal: "Close the month",
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_totals",
      label: "Type the closing totals",
      targetApplication: { type: "window_title", value: "Untitled - Editor" },
      failurePolicy: "abort",
      steps: [
        { id: "focus_editor", action: "focus", params: { windowId: EDITOR } },
        {
          id: "type_totals",
          action: "type",
          params: { windowId: EDITOR, text: "Closing totals: 42" },
        },
      ],
    },
  ],
};

/** The text of the first element under the panel that matches `selector`. */
const panelText = (app, selector) =>
  app.execute(
    `return document.querySelector('${PANEL} ${selector}')?.textContent ?? ''`,
  );

const showPanelTab = (app, label) =>
  clickButton(app, `${PANEL} [role=tablist]`, label);

/** Chooses a window in a candidate surface's picker as the user would. */
const chooseWindow = (app, windowId) =>
  app.execute(
    `const select = document.querySelector('${PANEL} select[aria-label^="Window for"]');
     if (!select || ![...select.options].some((o) => o.value === arguments[0])) return false;
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[0]);
     select.dispatchEvent(new Event('change', { bubbles: true }));
     return true;`,
    [windowId],
  );

describe("Tailor's candidate flow in the app", { skip: skipAll }, () => {
  let fixture;
  let dataHome;
  const running = [];
  before(async () => {
    fixture = await startProviderFixture();
    dataHome = makeScriptedModelHome(fixture);
  });
  after(async () => {
    for (const app of running) await app.stop();
    await fixture?.close();
  });

  it("imports a dropped SOP folder, binds and compiles its candidate, and keeps Queue behind the gate", async () => {
    const sops = path.join(dataHome, "sops");
    mkdirSync(sops);
    writeFileSync(path.join(sops, "month-end-close.md"), SOP);
    const app = await startApp({ dataHome });
    running.push(app);
    await app.waitFor(FRAME_READY, 20000);
    await passSplash(app);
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
      `return document.querySelector('${PANEL} [data-testid=tailor-import-receipt]')?.innerText || false`,
      20000,
    );
    assert.match(receipt, /^1 added · 0 changed/);
    assert.match(receipt, /candidates? found \(deterministic, zero tokens\)/);
    assert.equal(
      await app.execute(
        `return document.querySelector('${PANEL} [role=tab][aria-selected=true]')?.textContent`,
      ),
      "Start",
    );
    await picture(app, "tailor-candidates-start-receipt");

    // The header's estimate dialog, then back.
    assert.equal(await clickButton(app, PANEL, "Analyze"), true);
    await app.waitFor(
      `return /Analyze changed only/.test(document.querySelector('${PANEL} [role=dialog][aria-label=Analyze]')?.innerText ?? '')`,
      10000,
    );
    await picture(app, "tailor-candidates-estimate");
    assert.equal(
      await clickButton(
        app,
        `${PANEL} [role=dialog][aria-label=Analyze]`,
        "Close",
      ),
      true,
    );

    assert.equal(await showPanelTab(app, "Collections"), true);
    await app.waitFor(
      `return /month-end-close\\.md/.test(document.querySelector('${PANEL}').innerText)`,
      10000,
    );
    await picture(app, "tailor-candidates-collections");

    assert.equal(await showPanelTab(app, "Candidates"), true);
    await app.waitFor(
      `return !!document.querySelector('${PANEL} [data-testid=tailor-candidate]')`,
      10000,
    );
    const title = await panelText(app, "[data-testid=tailor-candidate] span");
    assert.match(title, /Month-end close/i);

    // Bind the editor window; the promotion actions stay disabled with the gate's reasons.
    await eventually(
      () => chooseWindow(app, EDITOR),
      10000,
      "the editor in the window picker",
    );
    await app.waitFor(
      `return !/every surface must be bound/.test(document.querySelector('${PANEL} [data-testid=candidate-gate]')?.textContent ?? '')`,
      5000,
    );

    fixture.rules(
      {
        match: RESEARCH,
        reply: "Open the editor and type the totals.",
        times: 1,
      },
      { match: PLANNING, reply: JSON.stringify(plan), times: 1 },
    );
    assert.equal(
      await clickButton(
        app,
        `${PANEL} [data-testid=tailor-candidate]`,
        "Compile",
      ),
      true,
    );
    const compiled = await app.waitFor(
      `const line = document.querySelector('${PANEL} [data-testid=candidate-status]')?.textContent ?? '';
       return /^Compiled|^Compile failed/.test(line) ? line : false;`,
      60000,
    );
    assert.equal(
      compiled,
      "Compiled: 1 phase(s), 2 step(s). Open in Define to review or Run now.",
    );
    const planRequest = fixture
      .requestsTo(CHAT)
      .find((r) => PLANNING.test(promptOf(r)));
    assert.ok(planRequest, "the planner was asked");
    await app.waitFor(
      `return !!document.querySelector('${PANEL} [data-testid=candidate-plan]')`,
      10000,
    );

    const queueDisabled = await app.execute(
      `return [...document.querySelectorAll('${PANEL} [data-testid=tailor-candidate] button')].find((b) => b.textContent.trim() === 'Queue')?.disabled`,
    );
    assert.equal(queueDisabled, true);
    const gate = await panelText(app, "[data-testid=candidate-gate]");
    assert.match(
      gate,
      /^Promotion gate: .*walk it once or run a passing dry run/,
    );
    await app.execute(
      `document.querySelector('${PANEL} [data-testid=tailor-candidate]').scrollIntoView({ block: "start" }); return true;`,
    );
    await picture(app, "tailor-candidates-compiled");

    // A quote opens the evidence viewer.
    const quoted = await app.execute(
      `const quote = document.querySelector('${PANEL} [data-testid=tailor-candidate] ul button');
       if (!quote) return false; quote.click(); return true;`,
    );
    if (quoted) {
      await app.waitFor(
        `return !!document.querySelector('${PANEL} [aria-label=Evidence]')`,
        10000,
      );
      await picture(app, "tailor-candidates-evidence");
      await clickButton(app, `${PANEL} [aria-label=Evidence]`, "Close");
    }

    assert.equal(await showPanelTab(app, "Contradictions"), true);
    await picture(app, "tailor-candidates-contradictions");
    assert.equal(await showPanelTab(app, "Timeline"), true);
    await app.waitFor(
      `return /generate · compiled/.test(document.querySelector('${PANEL}').innerText)`,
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
