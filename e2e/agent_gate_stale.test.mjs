// An approval carries only to the control it named, in the real app with the bridge on: Space on
// the mail's focused Send asks naming Send; while the question waits, a Tab from another agent,
// or from the same agent's own second call, goes through at once and moves the focus to Delete;
// the user's Approve then brings a second question naming Delete, and Deny there leaves the mail
// "Ready". Agents' keys and clicks on the application's own window are refused outright, with no
// question shown.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  clickWhenLive,
  dialogText,
  invokeCommand,
  picture,
  startBridgeApp,
  agentCaller,
  mailStatus,
  elapsedNow,
} from "./harness.mjs";

const AGENT = "e2e-stale";
const MOVER = "e2e-stale-mover";
const AUTO = "e2e-stale-auto";
const MAIL_TITLE = "Inbox - Mail";
const OWN_TITLE = "Corvanthe Halyx";
const OWN_REFUSAL = "refused: agents cannot act on Corvanthe Halyx itself.";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const DIALOG = "[role=alertdialog]";
const dialogShown = (app) =>
  app.execute(`return !!document.querySelector('${DIALOG}')`);

/** The name of the control holding the mail's keyboard focus, as the simulated desktop reports it. */
async function mailFocus(app) {
  const state = await invokeCommand(app, "uia_post_state", { hwnd: 65584 });
  return state?.focused?.identity?.name ?? null;
}

describe(
  "an approval holds only for the control it named",
  { skip: skipAll },
  () => {
    let app;
    let fixture;
    let discovery;

    const rpc = agentCaller(() => discovery, AGENT);
    const status = () => mailStatus(app);

    before(async () => {
      fixture = await startProviderFixture({ cors: false });
      ({ app, discovery } = await startBridgeApp(fixture, {
        [AGENT]: "act",
        [MOVER]: "act",
        [AUTO]: "autonomous",
      }));
      assert.equal((await rpc("hello")).result.grantedTier, "act");
      assert.equal(
        (await rpc("hello", { agent: MOVER })).result.grantedTier,
        "act",
      );
      assert.equal(
        (await rpc("hello", { agent: AUTO })).result.grantedTier,
        "autonomous",
      );
    });
    after(async () => {
      await app?.stop();
      await fixture?.close();
    });

    for (const [who, mover, shot] of [
      ["another agent's", MOVER, "other"],
      ["the same agent's own", AGENT, "own"],
    ])
      it(`asks again naming Delete when ${who} Tab moved the focus there while Send's approval waited; Deny leaves the mail`, async () => {
        const click = await rpc("action.click", {
          params: { windowTitle: MAIL_TITLE, target: "To" },
        });
        assert.equal(click.result?.success, true, JSON.stringify(click));
        for (let i = 0; i < 4; i++) {
          const back = await rpc("action.keys", {
            params: { windowTitle: MAIL_TITLE, keys: ["shift", "tab"] },
          });
          assert.equal(back.result?.success, true, JSON.stringify(back));
        }
        assert.equal(await mailFocus(app), "Send");

        const pressed = rpc("action.keys", {
          params: { windowTitle: MAIL_TITLE, keys: ["space"] },
          approvalWaitMs: 50000,
        });
        await app.waitFor(
          `return !!document.querySelector('${DIALOG}')`,
          15000,
        );
        const first = await dialogText(app);
        assert.match(first, /An agent wants to do something consequential/);
        assert.match(first, /press space in Inbox - Mail/);
        assert.match(first, /send: target "Send" matched send pattern/);
        await picture(app, `agent-gate-stale-${shot}-first-send`);

        // The question waits outside the input lock: a Tab goes through meanwhile.
        const started = elapsedNow();
        const moved = await rpc("action.keys", {
          params: { windowTitle: MAIL_TITLE, keys: ["tab"] },
          agent: mover,
        });
        const tookMs = Math.round(elapsedNow() - started);
        console.log(`e2e stale approval: ${who} Tab answered in ${tookMs} ms`);
        assert.equal(moved.result?.success, true, JSON.stringify(moved));
        assert.ok(tookMs < 10000, `the Tab waited ${tookMs} ms`);
        assert.equal(await mailFocus(app), "Delete");
        assert.equal(await dialogShown(app), true);
        assert.equal(await status(), "Ready");

        await clickWhenLive(app, "Approve");
        await app.waitFor(
          `return /“Delete”/.test(document.querySelector('${DIALOG}')?.innerText ?? '')`,
          15000,
        );
        const second = await dialogText(app);
        assert.match(second, /press space on “Delete” in Inbox - Mail/);
        assert.match(second, /delete: target "Delete" matched delete pattern/);
        assert.doesNotMatch(second, /“Send”/);
        assert.equal(await status(), "Ready");
        await picture(app, `agent-gate-stale-${shot}-second-delete`);

        await clickWhenLive(app, "Deny");
        const answer = await pressed;
        assert.equal(
          answer.error?.data?.code,
          "approval_denied",
          JSON.stringify(answer),
        );
        await app.waitFor(`return !document.querySelector('${DIALOG}')`, 5000);
        assert.equal(await status(), "Ready");
        assert.equal(await mailFocus(app), "Delete");
      });

    for (const [tier, agent] of [
      ["act", AGENT],
      ["autonomous", AUTO],
    ])
      it(`refuses an ${tier} agent's keys and clicks on the application's own window, asking nothing`, async () => {
        const calls = [
          ["action.keys", { windowTitle: OWN_TITLE, keys: ["tab"] }],
          ["action.keys", { windowTitle: OWN_TITLE, keys: ["space"] }],
          ["action.keys", { window: 65600, keys: ["shift", "tab", "enter"] }],
          ["action.type", { windowTitle: OWN_TITLE, text: "x" }],
          ["action.click", { windowTitle: OWN_TITLE, relX: 40, relY: 40 }],
          [
            "action.click",
            { window: "native_65600", screenX: 1500, screenY: 900 },
          ],
        ];
        for (const [method, params] of calls) {
          const answer = await rpc(method, {
            params,
            agent,
            approvalWaitMs: 0,
          });
          const seen = `${method} ${JSON.stringify(params)} → ${JSON.stringify(answer)}`;
          assert.equal(answer.error?.data?.code, "action_failed", seen);
          assert.equal(answer.error?.message, OWN_REFUSAL, seen);
          assert.equal(await dialogShown(app), false, seen);
        }
        await picture(app, `agent-gate-own-window-${tier}`);
        assert.equal(await status(), "Ready");
      });
  },
);
