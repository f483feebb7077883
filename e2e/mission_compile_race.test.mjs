// A compile that ends while a run is under way: Start of the loaded plan waits while the compile is
// under way, an agent's run started meanwhile goes on, and the compiled plan goes to the history
// with the progress panel's line, never loaded over the run.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  bridgeRpc,
  clickButton,
  compileGoal,
  eventually,
  picture,
  promptOf,
  typeGoal,
  startBridgeApp,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
} from "./harness.mjs";

const AGENT = "e2e-race";
const KEPT = "Plan kept in Mission History — a run was under way.";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const waitPlan = (id, goal, ms) => ({
  id,
  goal,
  chatId: "chat_e2e",
  phases: [
    {
      id: `${id}_p`,
      label: "Wait",
      targetApplication: { type: "window_title", value: "Editor" },
      failurePolicy: "abort",
      steps: [{ id: `${id}_s`, action: "wait", params: { duration: ms } }],
    },
  ],
});

/** The planner's answer as an OpenAI-compatible completion, given after a while. */
const slowPlanner = (plan, delayMs) => ({
  delayMs,
  body: {
    id: "chatcmpl_slow",
    object: "chat.completion",
    created: 0,
    model: "scripted",
    choices: [
      {
        index: 0,
        message: { role: "assistant", content: JSON.stringify(plan) },
        finish_reason: "stop",
      },
    ],
  },
});

describe(
  "a compile that ends while a run is under way",
  { skip: skipAll },
  () => {
    let app;
    let fixture;
    let discovery;

    before(async () => {
      fixture = await startProviderFixture({ cors: false });
      ({ app, discovery } = await startBridgeApp(fixture, { [AGENT]: "act" }));
    });
    after(async () => {
      await app?.stop();
      await fixture?.close();
    });

    it("keeps the compiled plan in the history and leaves the agent's run running", async () => {
      fixture.rules(
        { match: RESEARCH_PROMPT, reply: "Wait." },
        {
          match: PLANNING_PROMPT,
          reply: JSON.stringify(waitPlan("plan_first", "Wait first", 100)),
        },
      );
      await compileGoal(app, fixture, "Wait first");

      fixture.reset();
      fixture.rules(
        { match: RESEARCH_PROMPT, reply: "Wait." },
        {
          match: PLANNING_PROMPT,
          reply: slowPlanner(waitPlan("plan_second", "Wait second", 100), 8000),
        },
      );
      await typeGoal(app, "Wait second");
      assert.equal(await clickButton(app, "", "Compile Mission"), true);
      await eventually(
        () =>
          fixture
            .requestsTo("POST /v1/chat/completions")
            .some((r) => PLANNING_PROMPT.test(promptOf(r))),
        30000,
        "the planning call",
      );
      const start = await app.execute(
        "const b = [...document.querySelectorAll('[aria-label=\"Run controls\"] button')].find((x) => x.textContent.trim() === 'Start'); return b ? [b.disabled, b.title] : null",
      );
      assert.deepEqual(start, [true, "A compile is under way."]);
      await picture(app, "compile-race-start-waits");

      const run = await bridgeRpc(discovery, "plan.run", {
        agent: AGENT,
        params: { plan: waitPlan("plan_agent", "The agent's wait", 20000) },
        timeoutMs: 30000,
      });
      assert.equal(run.result?.started, true, JSON.stringify(run));
      await app.waitFor(
        `return document.querySelector('[role=status]')?.textContent.includes(${JSON.stringify(KEPT)})`,
        30000,
      );
      const status = await app.execute(
        "return document.querySelector('[data-testid=run-status]')?.textContent",
      );
      assert.equal(status, "running");
      const status2 = await bridgeRpc(discovery, "run.status", {
        agent: AGENT,
        timeoutMs: 30000,
      });
      assert.deepEqual(
        [
          status2.result?.planId,
          status2.result?.status,
          status2.result?.startedBy,
        ],
        [run.result.planId, "running", AGENT],
      );
      await picture(app, "compile-race-plan-kept");
      await clickButton(app, '[aria-label="Run controls"]', "Stop");
    });
  },
);
