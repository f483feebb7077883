// A Private Workspace started by the app running as root: refused with the text that names the
// documented variable when it is not set, "Ready" once it is, the Advanced note, and after a
// restart of the app the workspace whose browser closed with it reads so and stays stopped.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, describe, test } from "node:test";

import {
  appBinary,
  clickButton,
  makeQuietDataHome,
  passSplash,
  picture,
  startApp,
  typeInto,
} from "./harness.mjs";

const PANEL = '[aria-label="Private Workspace"]';
const ENVIRONMENTS_KEY = "corvanthe_halyx_environments_v1";
const CHROMIUM = "/usr/bin/chromium";
const REFUSAL =
  `environment_start_failed: launch ${CHROMIUM}: the browser cannot run its sandbox as the root user. ` +
  "Start Halyx as an ordinary user, or set HALYX_BROWSER_NO_SANDBOX=1 to run workspace browsers without their " +
  "sandbox (less safe).";
const CLOSED =
  "Stopped — the browser closed with Halyx; Start opens it again with this workspace's profile (logins kept).";
// Neither name set, whatever the shell running the tests has.
const SANDBOX_UNSET = {
  HALYX_BROWSER_NO_SANDBOX: "",
  HALYX_TEST_BROWSER_NO_SANDBOX: "",
};
const SANDBOX_OFF = {
  HALYX_BROWSER_NO_SANDBOX: "1",
  HALYX_TEST_BROWSER_NO_SANDBOX: "",
};

const skip = !existsSync(appBinary)
  ? `no app binary at ${appBinary}`
  : process.getuid?.() !== 0
    ? "the refusal is the root user's"
    : !existsSync(CHROMIUM)
      ? "chromium is not installed"
      : false;

const cardScope = (id) => `${PANEL} li[data-environment-id="${id}"]`;
const cardText = (app, id) =>
  app.execute(
    `return document.querySelector('${cardScope(id)}')?.innerText ?? ""`,
  );
async function waitForCard(app, id, script, timeoutMs) {
  try {
    await app.waitFor(script, timeoutMs);
  } catch (error) {
    throw new Error(
      `${error.message}\nthe card showed:\n${await cardText(app, id)}`,
    );
  }
}
const showsSpan = (id, text) =>
  `return [...document.querySelectorAll('${cardScope(id)} span')].some((s) => s.textContent === ${JSON.stringify(text)})`;
const showsLine = (id, text) =>
  `return [...document.querySelectorAll('${cardScope(id)} p')].some((p) => p.textContent === ${JSON.stringify(text)})`;

/** Closes the window as a user would, so the page's storage reaches the disk, and ends the app. */
async function closeApp(app) {
  await app.closeWindow();
  await app.exited(15000);
  await app.stop();
}

async function openPanel(app) {
  assert.equal(await clickButton(app, "", "Private Workspace"), true);
  await app.waitFor(
    `return [...document.querySelectorAll('${PANEL} button')].some((b) => b.textContent.trim() === 'New workspace' && !b.disabled)`,
    20000,
  );
}

describe("a Private Workspace when the app runs as root", { skip }, () => {
  const dataHome = makeQuietDataHome();
  let app;
  let id;
  after(async () => {
    await app?.stop();
  });

  test("without the variable Start refuses with the text that names it", async () => {
    app = await startApp({ dataHome, env: SANDBOX_UNSET });
    await passSplash(app);
    await openPanel(app);
    assert.equal(await clickButton(app, PANEL, "New workspace"), true);
    await typeInto(app, 'input[aria-label="Name — e.g. Marketing"]', "Rooted");
    assert.equal(
      await clickButton(
        app,
        'form[aria-label="New Private Workspace"]',
        "Create",
      ),
      true,
    );
    await app.waitFor(
      `return !!localStorage.getItem('${ENVIRONMENTS_KEY}')`,
      10000,
    );
    id = JSON.parse(
      await app.execute(`return localStorage.getItem('${ENVIRONMENTS_KEY}')`),
    )[0].environmentId;
    assert.equal(await clickButton(app, cardScope(id), "Start"), true);
    await waitForCard(app, id, showsLine(id, REFUSAL), 30000);
    // The card keeps the refusal: the notice line and the card's activity do not say it again.
    assert.equal(
      await app.execute(
        `return document.querySelector('${PANEL} [role=status]')?.textContent ?? null`,
      ),
      null,
    );
    assert.equal(
      await app.execute(
        `return document.body.innerText.split(arguments[0]).length - 1`,
        [REFUSAL],
      ),
      1,
    );
    await picture(app, "workspace-root-refused");
    await closeApp(app);
    app = undefined;
  });

  test("with HALYX_BROWSER_NO_SANDBOX=1 it starts to Ready, and Advanced says what holds", async () => {
    app = await startApp({ dataHome, env: SANDBOX_OFF });
    await passSplash(app);
    await openPanel(app);
    assert.equal(await clickButton(app, cardScope(id), "Start"), true);
    await waitForCard(app, id, showsSpan(id, "Ready"), 60000);
    await picture(app, "workspace-root-ready");
    // The details open from the card's Details button; the Advanced section is a <details>.
    assert.equal(await clickButton(app, cardScope(id), "Details"), true);
    await app.waitFor(
      "return [...document.querySelectorAll('summary')].some((s) => s.textContent === 'Advanced')",
      10000,
    );
    const advanced = await app.execute(
      `const summary = [...document.querySelectorAll('summary')].find((s) => s.textContent === 'Advanced');
       summary.parentElement.open = true;
       summary.scrollIntoView();
       return summary.parentElement.querySelector('p').textContent;`,
    );
    const port = JSON.parse(
      await app.execute(`return localStorage.getItem('${ENVIRONMENTS_KEY}')`),
    )[0].cdpPort;
    assert.equal(
      advanced,
      "Advanced: Halyx drives the workspace browser through a private channel; other software on this computer " +
        `cannot drive it through the port. It is not reachable from the network. Port: ${port}.`,
    );
    await picture(app, "workspace-root-advanced");
    await closeApp(app);
    app = undefined;
  });

  test("after a restart the workspace whose browser closed with the app reads so and stays stopped", async () => {
    app = await startApp({ dataHome, env: SANDBOX_OFF });
    await passSplash(app);
    await openPanel(app);
    await waitForCard(app, id, showsLine(id, CLOSED), 20000);
    assert.ok(await app.execute(showsSpan(id, "Stopped")));
    await picture(app, "workspace-root-closed-with-app");
    // It stays stopped until Start, which opens it again.
    assert.equal(await clickButton(app, cardScope(id), "Start"), true);
    await waitForCard(app, id, showsSpan(id, "Ready"), 60000);
    assert.equal(await app.execute(showsLine(id, CLOSED)), false);
  });
});
