// The Tailor panel's graph in the real app: a small SOP folder dropped on the window is read
// deterministically into processes, systems and roles, and the Graph tab draws them — in the 3D
// field where WebKit offers WebGL 2, always flat — with a node's inspector and its evidence.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, describe, it } from "node:test";
import {
  appBinary,
  makeQuietDataHome,
  passSplash,
  picture,
  sleep,
  startApp,
} from "./harness.mjs";

const TAILOR = "[role=dialog][aria-label=Tailor]";
const GRAPH = `${TAILOR} [data-testid=tailor-graph]`;
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const SOPS = {
  "month-end-close.md": [
    "# Month-end close",
    "The Finance Operations Team owns the close; the AP Clerk prepares it and the Controller signs off.",
    "1. Open QuickBooks and export the Trial Balance Report",
    "2. Reconcile the bank feed in Excel",
    "3. Email the Month End Summary to the CFO in Outlook",
    "Our goal is to close the books within five business days.",
    "Journal entries must be approved by the Controller.",
  ],
  "vendor-onboarding.md": [
    "# Vendor onboarding",
    "The Procurement Team runs this each time a new vendor signs up.",
    "1. Create the vendor record in Salesforce",
    "2. Send the Vendor Contract through DocuSign",
    "3. Add the vendor to the Payables Spreadsheet in Google Sheets",
    "Vendors must never be paid before the contract is signed.",
  ],
};

function graphHome() {
  const dataHome = makeQuietDataHome();
  const folder = path.join(dataHome, "sops");
  mkdirSync(folder);
  for (const [name, lines] of Object.entries(SOPS))
    writeFileSync(path.join(folder, name), lines.join("\n"));
  return { dataHome, folder };
}

const clickIn = (app, selector, text) =>
  app.execute(
    `const found = [...document.querySelectorAll(arguments[0])].find((el) => el.textContent.trim() === arguments[1]);
     if (!found) return false;
     found.dispatchEvent(new MouseEvent("click", { bubbles: true }));
     return true;`,
    [selector, text],
  );

describe("the Tailor graph in the app", { skip: skipAll }, () => {
  const running = [];
  after(async () => {
    for (const app of running) await app.stop();
  });

  it("draws the model of a dropped SOP folder, in 3D where WebGL is there and flat, and inspects a node", async () => {
    const { dataHome, folder } = graphHome();
    const app = await startApp({ dataHome });
    running.push(app);
    await passSplash(app);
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
    const receipt = await app.waitFor(
      `return document.querySelector('${TAILOR} [role=status]')?.textContent || false`,
      20000,
    );
    assert.match(receipt, /^Added 2/);

    assert.equal(await clickIn(app, `${TAILOR} [role=tab]`, "Graph"), true);
    await app.waitFor(
      `return document.querySelector('${GRAPH}') !== null`,
      5000,
    );
    const kinds = await app.execute(
      `return [...document.querySelectorAll('${GRAPH} [aria-label=Kinds] button')].map((b) => b.textContent)`,
    );
    const count = (name) =>
      Number(
        kinds
          .find((text) => text.startsWith(name))
          ?.split(" ")
          .at(-1) ?? 0,
      );
    assert.equal(count("Processes"), 2, kinds.join(", "));
    assert.ok(count("Systems") >= 3, kinds.join(", "));

    const threeD = await app.execute(
      `const button = [...document.querySelectorAll('${GRAPH} [aria-label="Graph view"] button')].find((b) => b.textContent === '3D');
       return { enabled: !button.disabled, pressed: button.getAttribute('aria-pressed') === 'true' };`,
    );
    if (threeD.enabled) {
      assert.equal(threeD.pressed, true);
      await app.waitFor(
        `return document.querySelector('${GRAPH} [data-world-canvas] canvas') !== null`,
        15000,
      );
      // The labels are laid out a few frames after the field first draws.
      await sleep(1500);
      await picture(app, "tailor-graph-3d");
      await clickIn(app, `${GRAPH} [aria-label="Graph view"] button`, "Flat");
    } else {
      console.log("no WebGL 2 in this WebKit: the graph starts flat");
    }
    await app.waitFor(
      `return document.querySelector('${GRAPH} svg[aria-label="Organisation graph"]') !== null`,
      5000,
    );
    await picture(app, "tailor-graph-flat");

    await app.execute(
      `const select = document.querySelector('${GRAPH} select[aria-label=Labels]');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'all');
       select.dispatchEvent(new Event('change', { bubbles: true }));
       return true;`,
    );
    const labels = await app.execute(
      `return document.querySelectorAll('${GRAPH} [data-label-for]').length`,
    );
    const nodes = await app.execute(
      `return document.querySelectorAll('${GRAPH} [data-node-id]').length`,
    );
    assert.equal(labels, nodes);
    await picture(app, "tailor-graph-flat-all-labels");

    await app.execute(
      `document.querySelector('${GRAPH} [data-node-id^=proc_]').dispatchEvent(new MouseEvent('click', { bubbles: true }));
       return true;`,
    );
    const details = await app.waitFor(
      `return document.querySelector('${GRAPH} [aria-label="Node details"]')?.textContent || false`,
      5000,
    );
    assert.match(details, /Automatability/);
    await picture(app, "tailor-graph-inspector");
    await app.execute(
      `document.querySelector('${GRAPH} [aria-label=Evidence] button').click(); return true;`,
    );
    const excerpt = await app.waitFor(
      `return document.querySelector('${TAILOR} [role=dialog][aria-label=Evidence] mark')?.textContent || false`,
      10000,
    );
    assert.ok(excerpt.length > 0);
    await picture(app, "tailor-graph-evidence");
  });
});
