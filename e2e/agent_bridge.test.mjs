// The Agent Bridge in the real app: enabling it in its settings tab writes the discovery file, an
// agent (Node's fetch) asks for a higher tier and the user grants it, a click on the mail's Send
// waits for the user's approval in the dialog and then sends, the header chip counts the agent, and
// "Disconnect all" removes the discovery file, the chip and leaves a notification.

import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  APP_DIR,
  appBinary,
  clickButton,
  clickCheckbox,
  eventually,
  invokeCommand,
  makeQuietDataHome,
  passSplash,
  picture,
  startApp,
  bridgeRpc,
} from "./harness.mjs";

const AGENT = "e2e-agent";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const textOf = (app, selector) =>
  app.execute(
    "return document.querySelector(arguments[0])?.textContent ?? null",
    [selector],
  );

/** The answers of a request just shown wait a second before they take a click. */
const answersLive = (app, label) =>
  app.waitFor(
    `return [...document.querySelectorAll('[role=alertdialog] button')].some((b) => b.textContent.trim() === ${JSON.stringify(label)} && !b.disabled)`,
    5000,
  );

describe("the Agent Bridge", { skip: skipAll }, () => {
  let app;
  let discoveryPath;
  let discovery;

  const rpc = (method, { params, approvalWaitMs, timeoutMs } = {}) =>
    bridgeRpc(discovery, method, {
      agent: AGENT,
      params,
      approvalWaitMs,
      timeoutMs,
    });

  before(async () => {
    const dataHome = makeQuietDataHome();
    discoveryPath = path.join(dataHome, APP_DIR, "bridge", "bridge.json");
    app = await startApp({ dataHome });
    await passSplash(app);
  });
  after(async () => {
    await app?.stop();
  });

  it("enables the bridge from its settings tab and writes a private discovery file", async () => {
    await app.execute("document.querySelector('#open-settings').click()");
    await app.waitFor(
      "return [...document.querySelectorAll('[role=tab]')].some((t) => t.textContent === 'Agent Bridge')",
    );
    await app.execute(
      "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'Agent Bridge').click()",
    );
    await app.waitFor(
      "return document.querySelector('[data-testid=bridge-listener]')?.textContent === 'Off — agents cannot connect.'",
    );
    await app.waitFor(
      "return document.querySelector('input[role=switch]')?.disabled === false",
    );
    await clickCheckbox(app, "input[role=switch]");
    await app.waitFor(
      "return /^Listening on 127\\.0\\.0\\.1:\\d+$/.test(document.querySelector('[data-testid=bridge-listener]')?.textContent ?? '')",
      10000,
    );
    const line = await textOf(app, "[data-testid=bridge-listener]");
    const port = Number(line.split(":").pop());
    await eventually(
      () => existsSync(discoveryPath),
      5000,
      "the discovery file",
    );
    assert.equal(statSync(discoveryPath).mode & 0o777, 0o600);
    discovery = JSON.parse(readFileSync(discoveryPath, "utf8"));
    assert.equal(discovery.port, port);
    assert.match(discovery.token, /^[0-9a-f]{64}$/);
    // The token lives in the discovery file only: not in the page's settings.
    const settingsFile = readFileSync(
      path.join(app.dataHome, APP_DIR, "settings.json"),
      "utf8",
    );
    assert.ok(!settingsFile.includes(discovery.token));
    await picture(app, "agent-bridge-tab");
  });

  it("asks the user for a higher tier and stores the grant", async () => {
    const hello = await rpc("hello", { params: { requestedTier: "act" } });
    assert.equal(hello.result.grantedTier, "observe");
    assert.equal(hello.result.tierUpgradePending, true);
    await app.waitFor(
      "return document.querySelector('[role=alertdialog]')?.getAttribute('aria-label') === 'An agent is asking for more access'",
    );
    await picture(app, "agent-bridge-tier-dialog");
    await answersLive(app, "Grant act");
    assert.equal(
      await clickButton(app, "[role=alertdialog]", "Grant act"),
      true,
    );
    const settingsFile = path.join(app.dataHome, APP_DIR, "settings.json");
    await eventually(
      () =>
        JSON.parse(readFileSync(settingsFile, "utf8")).corvanthe_halyx_settings
          ?.agentBridge?.grants?.[AGENT] === "act",
      5000,
      "the grant in settings.json",
    );
    assert.equal((await rpc("hello")).result.grantedTier, "act");
  });

  it("waits for the user's approval before clicking Send, then sends", async () => {
    // Close the settings dialog so the pictures show the frame under the approval.
    await app.execute(
      "document.querySelector('[role=dialog] button[aria-label=Close]')?.click()",
    );
    const listed = await rpc("windows.list");
    const inbox = listed.result.windows.find((w) => w.title === "Inbox - Mail");
    assert.ok(inbox, JSON.stringify(listed));
    const click = rpc("action.click", {
      params: { windowTitle: "Inbox", target: "Send" },
      approvalWaitMs: 50000,
      timeoutMs: 60000,
    });
    await app.waitFor(
      "return (document.querySelector('[role=alertdialog]')?.textContent ?? '').includes('in Inbox - Mail')",
      15000,
    );
    const dialog = await textOf(app, "[role=alertdialog]");
    assert.match(dialog, /An agent wants to do something consequential/);
    assert.match(dialog, /Agent e2e-agent/);
    assert.ok(
      await app.execute(
        "return [...document.querySelectorAll('[role=alertdialog] span')].some((s) => s.textContent === 'send')",
      ),
      "the send category chip",
    );
    assert.equal(
      await app.execute("return document.activeElement?.textContent"),
      "Deny",
    );
    await picture(app, "agent-bridge-approval-dialog");
    await answersLive(app, "Approve");
    assert.equal(await clickButton(app, "[role=alertdialog]", "Approve"), true);
    const answer = await click;
    assert.equal(answer.result?.success, true, JSON.stringify(answer));
    const status = await invokeCommand(app, "probe_ui_element", {
      hwnd: inbox.hwnd,
      locator: { automationId: "status" },
    });
    assert.equal(status.matchedName, "Message sent");
  });

  it("counts the agent in the header chip and disconnects everything from its pop-over", async () => {
    await app.waitFor(
      "return document.querySelector('[title=\"Agent Bridge on — 1 active agent(s)\"]') !== null",
      5000,
    );
    await app.execute(
      "document.querySelector('[title=\"Agent Bridge on — 1 active agent(s)\"]').click()",
    );
    await app.waitFor(
      "return document.querySelector('[role=dialog][aria-label=\"Agent Bridge\"]') !== null",
    );
    const pop = await textOf(app, "[role=dialog][aria-label='Agent Bridge']");
    assert.match(pop, new RegExp(`127\\.0\\.0\\.1:${discovery.port}`));
    assert.match(pop, /e2e-agent v1\.0act/);
    await picture(app, "agent-bridge-chip-popover");
    // The pop-over's Settings opens the tab, which lists the agent with its counters and recent calls.
    assert.equal(
      await clickButton(
        app,
        "[role=dialog][aria-label='Agent Bridge']",
        "Settings",
      ),
      true,
    );
    // The host publishes the counters every 2 s.
    await app.waitFor(
      "return (document.querySelector('[aria-label=Agents] [data-agent=e2e-agent]')?.textContent ?? '').includes('approvals 1✓')",
      5000,
    );
    const agentLine = await textOf(
      app,
      "[aria-label=Agents] [data-agent=e2e-agent]",
    );
    assert.match(
      agentLine,
      /^e2e-agent v1\.0seen \d+s ago · \d+ calls · 0 runs · approvals 1✓ 0✗ 0⏱ · auto 0/,
    );
    await app.execute(
      "document.querySelector('[aria-label=Agents]').scrollIntoView()",
    );
    await picture(app, "agent-bridge-tab-agents");
    await app.execute(
      "document.querySelector('[role=dialog] button[aria-label=Close]')?.click()",
    );
    await app.execute(
      "document.querySelector('[title=\"Agent Bridge on — 1 active agent(s)\"]').click()",
    );
    await app.waitFor(
      "return document.querySelector('[role=dialog][aria-label=\"Agent Bridge\"]') !== null",
    );
    assert.equal(
      await clickButton(
        app,
        "[role=dialog][aria-label='Agent Bridge']",
        "Disconnect all",
      ),
      true,
    );
    await eventually(
      () => !existsSync(discoveryPath),
      5000,
      "the discovery file removed",
    );
    await app.waitFor(
      "return document.querySelector('[title^=\"Agent Bridge on\"]') === null && document.querySelector('[title=\"Agent Bridge\"]') !== null",
      5000,
    );
    await app.waitFor(
      "return (localStorage.getItem('corvanthe_halyx_notifications_v1') ?? '').includes('Agent Bridge disconnected')",
      5000,
    );
    const refused = await fetch(`${discovery.url}/v1/health`).catch(
      (error) => error,
    );
    assert.ok(refused instanceof Error, "the listener is closed");
    await picture(app, "agent-bridge-disconnected");
  });
});
