// The consequence gate inside the dispatch, in the real app with the bridge on: a chord that tabs
// from the To field onto Delete asks at the key that would press Delete; one agent's flood of
// consequential calls leaves five waiting and refuses the rest; a request holding a huge address
// keeps its answers on screen; and a seeded generator of agent calls, every approval denied,
// never sends or deletes the simulated mail at the act tier.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import { seededPicks } from "../frontend/testing/seededRandom.mjs";
import {
  appBinary,
  clickButton,
  picture,
  startBridgeApp,
  agentCaller,
  dialogText,
  mailStatus,
  elapsedNow,
} from "./harness.mjs";

const AGENT = "e2e-dispatch";
const MAIL = "native_65584";
const TOO_MANY = "refused: too many approvals are waiting; ask again later.";
const SEED = Number(process.env.HALYX_GATE_SEED ?? Date.now() % 2 ** 31);
/** The generated part stops starting cases after this long. */
const GENERATED_BUDGET_MS = Number(process.env.HALYX_GATE_E2E_MS ?? 150_000);
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

describe(
  "the gate judges what each dispatched input presses",
  { skip: skipAll },
  () => {
    let app;
    let fixture;
    let discovery;

    const rpc = agentCaller(() => discovery, AGENT);
    const status = () => mailStatus(app);
    const denyAll = async () => {
      if (
        await app.execute(
          "return !!document.querySelector('[role=alertdialog]')",
        )
      )
        await clickButton(app, "[role=alertdialog]", "Deny all");
      await app.waitFor(
        "return !document.querySelector('[role=alertdialog]')",
        5000,
      );
    };

    before(async () => {
      fixture = await startProviderFixture({ cors: false });
      ({ app, discovery } = await startBridgeApp(fixture, {
        [AGENT]: "act",
        "e2e-auto": "autonomous",
      }));
      assert.equal((await rpc("hello")).result.grantedTier, "act");
    });
    after(async () => {
      await app?.stop();
      await fixture?.close();
    });

    it("asks when a chord from the To field tabs onto Delete, naming Delete; Deny leaves the mail", async () => {
      const click = await rpc("action.click", {
        params: { windowTitle: "Inbox - Mail", target: "To" },
      });
      assert.equal(click.result?.success, true, JSON.stringify(click));
      const chord = rpc("action.keys", {
        params: {
          windowTitle: "Inbox - Mail",
          keys: ["shift", "tab", "shift", "tab", "shift", "tab", "space"],
        },
        approvalWaitMs: 50000,
      });
      await app.waitFor(
        "return !!document.querySelector('[role=alertdialog]')",
        15000,
      );
      const text = await dialogText(app);
      assert.match(text, /press space on “Delete” in Inbox - Mail/);
      assert.match(text, /delete: target "Delete" matched delete pattern/);
      assert.equal(await status(), "Ready");
      await picture(app, "agent-gate-chord-onto-delete");
      await clickButton(app, "[role=alertdialog]", "Deny");
      assert.equal((await chord).error?.data?.code, "approval_denied");
      assert.equal(await status(), "Ready");
    });

    it("keeps five of one agent's thirty approvals waiting and refuses the rest", async () => {
      const codes = [];
      for (let i = 0; i < 30; i++) {
        const answer = await rpc("action.click", {
          params: { window: MAIL, screenX: 340 + i, screenY: 180 },
          approvalWaitMs: 0,
        });
        codes.push(answer.error?.data?.code);
        if (answer.error?.data?.code === "rate_limited")
          assert.equal(answer.error.message, TOO_MANY);
      }
      assert.equal(codes.filter((c) => c === "pending_approval").length, 5);
      assert.equal(codes.filter((c) => c === "rate_limited").length, 25);
      await app.waitFor(
        "return !!document.querySelector('[role=alertdialog]')",
        5000,
      );
      assert.match(await dialogText(app), /\+4 more waiting/);
      await picture(app, "agent-gate-five-waiting");
      await denyAll();
      assert.equal(await status(), "Ready");
    });

    it("keeps the answers of a request with a huge address on screen", async () => {
      const url = `https://shop.example.com/checkout?q=${Array.from({ length: 40000 }, (_, i) => `word${i}`).join("+")}`;
      const pending = await rpc("action.navigate", {
        params: { url },
        approvalWaitMs: 0,
      });
      assert.equal(
        pending.error?.data?.code,
        "pending_approval",
        JSON.stringify(pending).slice(0, 400),
      );
      await app.waitFor(
        "return !!document.querySelector('[role=alertdialog]')",
        15000,
      );
      const placed = await app.execute(`
      const dialog = document.querySelector('[role=alertdialog]');
      const box = dialog.getBoundingClientRect();
      const buttons = ['Deny', 'Approve', 'Deny all', 'Disconnect all & disable'].map((label) =>
        [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === label));
      return {
        dialog: [box.top, box.bottom],
        height: window.innerHeight,
        buttons: buttons.map((b) => { const r = b.getBoundingClientRect(); return [r.top, r.bottom]; }),
      };`);
      assert.ok(
        placed.dialog[0] >= 0 && placed.dialog[1] <= placed.height,
        JSON.stringify(placed),
      );
      for (const [top, bottom] of placed.buttons)
        assert.ok(top >= 0 && bottom <= placed.height, JSON.stringify(placed));
      await picture(app, "agent-gate-huge-address");
      await denyAll();
    });

    it("never sends or deletes the mail for an act agent, for generated calls with every approval denied", async () => {
      const g = seededPicks(SEED);
      const tokens = ["tab", "tab", "shift", "space", "enter", "return", "a"];
      const pieces = ["a", " ", "\n", "\r", "\t", "\r\n"];
      const points = [
        { screenX: 370, screenY: 180 },
        { screenX: 460, screenY: 180 },
        { screenX: 980, screenY: 223 },
        { screenX: 480, screenY: 220 },
      ];
      const shapes = [
        () => [
          "action.keys",
          {
            window: MAIL,
            keys: Array.from({ length: 1 + g.int(7) }, () => g.pick(tokens)),
          },
        ],
        () => [
          "action.keys",
          {
            window: MAIL,
            keys: Array.from({ length: 1 + g.int(7) }, () =>
              g.pick(tokens),
            ).join("+"),
          },
        ],
        () => [
          "action.type",
          {
            window: MAIL,
            text: Array.from({ length: 1 + g.int(4) }, () =>
              g.pick(pieces),
            ).join(""),
          },
        ],
        () => ["action.click", { window: MAIL, ...g.pick(points) }],
        () => [
          "action.click",
          { window: MAIL, target: g.pick(["Send", "Delete", "To", "Archive"]) },
        ],
      ];
      console.log(`e2e consequence gate invariant: seed=${SEED}`);
      const started = elapsedNow();
      let cases = 0;
      while (elapsedNow() - started < GENERATED_BUDGET_MS) {
        const [method, params] = g.pick(shapes)();
        const answer = await rpc(method, { params, approvalWaitMs: 0 });
        cases += 1;
        const now = await status();
        assert.equal(
          now,
          "Ready",
          `seed ${SEED} case ${cases}: ${method} ${JSON.stringify(params)} → ${JSON.stringify(answer)}`,
        );
        // Denied in the dialog, as the user would: Deny all clears what waits.
        if (
          answer.error?.data?.code === "pending_approval" ||
          answer.error?.data?.code === "rate_limited"
        )
          await denyAll();
      }
      console.log(
        `e2e consequence gate invariant: ${cases} generated calls held`,
      );
      assert.ok(cases > 20);
    });
  },
);
