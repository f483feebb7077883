// What an agent's keys and clicks act on, in the real app with the bridge on and an act-tier agent:
// Space on the mail's focused Delete button waits for the user (Deny leaves the mail, Approve
// deletes), a plan's click by coordinates on Send waits for the user before it sends, a Live Mode
// model that calls a coordinate click on Send "Archive" has its confirmation name "Send", and a
// flood of tier requests leaves three waiting, the rest refused, cleared by "Deny all".

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  LIVE_PANEL,
  appBinary,
  clickButton,
  eventually,
  picture,
  trackWindow,
  startLiveSession,
  typeLiveCommand,
  startBridgeApp,
  agentCaller,
  clickWhenLive,
  dialogText,
  mailStatus,
} from "./harness.mjs";

const AGENT = "e2e-gate";
const MAIL = "native_65584";
const PANEL = LIVE_PANEL;
const DECIDE = /You are Corvanthe Halyx Live Mode/;
const REFUSED = "refused: too many tier requests are waiting; ask again later.";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

describe(
  "the consequence gate judges what an agent hits",
  { skip: skipAll },
  () => {
    let app;
    let fixture;
    let discovery;

    const rpc = agentCaller(() => discovery, AGENT);
    const status = () => mailStatus(app);

    before(async () => {
      fixture = await startProviderFixture({ cors: false });
      ({ app, discovery } = await startBridgeApp(fixture, { [AGENT]: "act" }));
      assert.equal((await rpc("hello")).result.grantedTier, "act");
    });
    after(async () => {
      await app?.stop();
      await fixture?.close();
    });

    it("asks before Space presses the focused Delete button; Deny leaves the mail, Approve deletes", async () => {
      const click = await rpc("action.click", {
        params: { windowTitle: "Inbox - Mail", target: "To" },
      });
      assert.equal(click.result?.success, true, JSON.stringify(click));
      for (let i = 0; i < 3; i++) {
        const back = await rpc("action.keys", {
          params: { windowTitle: "Inbox - Mail", keys: ["shift", "tab"] },
        });
        assert.equal(back.result?.success, true, JSON.stringify(back));
      }
      const denied = rpc("action.keys", {
        params: { windowTitle: "Inbox - Mail", keys: ["space"] },
        approvalWaitMs: 50000,
      });
      await app.waitFor(
        "return !!document.querySelector('[role=alertdialog]')",
        15000,
      );
      const text = await dialogText(app);
      assert.match(text, /An agent wants to do something consequential/);
      assert.match(text, /press space in Inbox - Mail/);
      assert.match(text, /delete: target "Delete" matched delete pattern/);
      assert.equal(await status(), "Ready");
      await picture(app, "agent-gate-focused-delete");
      await clickWhenLive(app, "Deny");
      assert.equal((await denied).error?.data?.code, "approval_denied");
      assert.equal(await status(), "Ready");

      const approved = rpc("action.keys", {
        params: { windowTitle: "Inbox - Mail", keys: ["space"] },
        approvalWaitMs: 50000,
      });
      await app.waitFor(
        "return !!document.querySelector('[role=alertdialog]')",
        15000,
      );
      assert.equal(await status(), "Ready");
      await clickWhenLive(app, "Approve");
      assert.equal((await approved).result?.success, true);
      assert.equal(await status(), "Message deleted");
    });

    it("holds a plan's click by coordinates on Send until the user approves it", async () => {
      const plan = {
        goal: "Click at a point",
        phases: [
          {
            id: "p",
            label: "Mail",
            targetApplication: { type: "window_title", value: "Inbox - Mail" },
            steps: [
              {
                id: "s",
                action: "click",
                params: { windowId: MAIL, screenX: 370, screenY: 182 },
              },
            ],
          },
        ],
      };
      const checked = await rpc("plan.validate", { params: { plan } });
      assert.deepEqual(
        checked.result.consequentialSteps.map((f) => [f.category, f.reason]),
        [["checked_at_run", "will be checked at the point when the step runs"]],
      );
      const run = await rpc("plan.run", { params: { plan } });
      assert.equal(run.result?.started, true, JSON.stringify(run));
      await app.waitFor(
        "return !!document.querySelector('[role=alertdialog]')",
        15000,
      );
      const text = await dialogText(app);
      assert.match(text, /click “Send”/);
      assert.match(text, /send: target "Send" matched send pattern/);
      assert.equal(await status(), "Message deleted");
      await clickWhenLive(app, "Approve");
      await eventually(
        async () => (await status()) === "Message sent",
        15000,
        "the mail sent",
      );
    });

    it("names the element under a Live Mode click, whatever the model calls it", async () => {
      fixture.rules({
        match: DECIDE,
        reply: JSON.stringify({
          intentSummary: "Archive the message",
          confidence: 0.9,
          targetWindowId: MAIL,
          assistantMessage: "I will archive it.",
          action: {
            type: "click",
            params: {
              windowId: MAIL,
              description: "Archive",
              screenX: 370,
              screenY: 182,
            },
          },
          consequential: false,
        }),
      });
      // The agent's actions already opened a control session on the mail; track it where they did not.
      const row = `li[data-window-id=${MAIL}]`;
      await app.waitFor(`return !!document.querySelector('${row}')`, 10000);
      const tracked = await app.execute(
        `return [...document.querySelectorAll('${row} button')].some((b) => b.textContent.trim() === 'Stop')`,
      );
      if (!tracked) await trackWindow(app, MAIL);
      await startLiveSession(app);
      await typeLiveCommand(app, "archive the mail");
      assert.equal(await clickButton(app, PANEL, "Send"), true);
      await app.waitFor(
        "return !!document.querySelector('[role=alertdialog]')",
        15000,
      );
      assert.match(await dialogText(app), /target "Send" matched send pattern/);
      await picture(app, "agent-gate-live-send");
      assert.equal(
        await clickButton(app, "[role=alertdialog]", "Cancel"),
        true,
      );
      assert.equal(await status(), "Message sent");
    });

    it("keeps three tier requests waiting, refuses the rest, and Deny all clears them", async () => {
      const answers = [];
      for (let i = 1; i <= 30; i++)
        answers.push(
          (
            await rpc("hello", {
              params: { requestedTier: "autonomous" },
              agent: `flood-${i}`,
            })
          ).result,
        );
      assert.equal(
        answers.filter((a) => a.tierUpgradePending === true).length,
        3,
      );
      const refused = answers.filter((a) => a.tierUpgradePending === false);
      assert.equal(refused.length, 27);
      assert.ok(
        refused.every(
          (a) => a.tierRequest === REFUSED && a.grantedTier === "observe",
        ),
      );
      await app.waitFor(
        "return !!document.querySelector('[role=alertdialog]')",
        5000,
      );
      assert.match(await dialogText(app), /\+2 more waiting/);
      await picture(app, "agent-gate-tier-flood");
      assert.equal(
        await clickButton(app, "[role=alertdialog]", "Deny all"),
        true,
      );
      await app.waitFor(
        "return !document.querySelector('[role=alertdialog]')",
        5000,
      );
      await app.execute(
        "document.querySelector('[title^=\"Agent Bridge on\"]').click()",
      );
      await app.waitFor(
        "return document.querySelector('[role=dialog][aria-label=\"Agent Bridge\"]') !== null",
        5000,
      );
      await picture(app, "agent-gate-chip-after-deny-all");
    });
  },
);
