// A saved skill through the real app: a skill seeded in skills.json is offered when the goal names
// it, and Run replays it on the simulated mail window with no model call, counting the run in
// skills.json.

import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  clickButton,
  eventually,
  makeScriptedModelHome,
  passSplash,
  picture,
  seededSkill,
  startApp,
  typeGoal,
} from "./harness.mjs";

const APP_DIR = "com.corvanthe.halyx";
const CHAT = "POST /v1/chat/completions";
const MAIL = "native_65584";
const SKILL_NAME = "Mail the weekly note";
const GOAL = "Send the weekly note to bob";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const plan = {
  id: "plan_weekly_note",
  goal: GOAL,
  chatId: "chat_e2e",
  phases: [
    {
      id: "ph1",
      label: "Send the note",
      targetApplication: { type: "window_title", value: "Inbox - Mail" },
      failurePolicy: "abort",
      steps: [
        { id: "s1", action: "focus", params: { windowId: MAIL } },
        {
          id: "s2",
          action: "type",
          params: { windowId: MAIL, target: "To", text: "bob" },
        },
        {
          id: "s3",
          action: "click",
          params: {
            windowId: MAIL,
            elementAnchor: { automationId: "sendButton" },
          },
        },
      ],
    },
  ],
};

const skill = seededSkill({ id: "skill_e2e_weekly", name: SKILL_NAME, plan });

describe("a saved skill end to end", { skip: skipAll }, () => {
  let app;
  let fixture;
  let skillsFile;

  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    const dataHome = makeScriptedModelHome(fixture);
    skillsFile = path.join(dataHome, APP_DIR, "skills.json");
    writeFileSync(skillsFile, JSON.stringify({ skills: [skill] }));
    app = await startApp({ dataHome });
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("offers the skill for its goal and replays it without a model call", async () => {
    await app.waitFor(
      `return !!document.querySelector('li[data-window-id=${MAIL}]')`,
      10000,
    );
    assert.equal(
      await clickButton(app, `li[data-window-id=${MAIL}]`, "Track"),
      true,
    );

    await typeGoal(app, GOAL);
    const banner = await app.waitFor(
      "return document.querySelector('[aria-label=\"Skill suggestion\"]')?.innerText ?? ''",
      10000,
    );
    assert.match(
      banner,
      new RegExp(`You have a skill for this: ${SKILL_NAME}`),
    );
    assert.match(banner, /matches your goal/);
    await picture(app, "skills-banner");

    assert.equal(
      await clickButton(app, '[aria-label="Skill suggestion"]', "Run"),
      true,
    );
    const flash = await app.waitFor(
      "return document.querySelector('#define-flash')?.textContent ?? ''",
      5000,
    );
    assert.equal(flash, `Running skill "${SKILL_NAME}" — zero-compile replay.`);
    await app.waitFor(
      "return ['completed', 'failed'].includes(document.querySelector('[data-testid=run-status]')?.textContent)",
      30000,
    );
    await picture(app, "skills-replayed");
    assert.equal(
      await app.execute(
        "return document.querySelector('[data-testid=run-status]')?.textContent",
      ),
      "completed",
    );

    const stored = await eventually(
      () => {
        let skills = [];
        try {
          skills = JSON.parse(readFileSync(skillsFile, "utf8")).skills ?? [];
        } catch {
          return null; // caught between two writes
        }
        const found = skills.find((s) => s.id === skill.id);
        return found?.stats?.runs === 1 ? found : null;
      },
      10000,
      "skills.json to count the run",
    );
    assert.deepEqual(
      {
        runs: stored.stats.runs,
        successfulRuns: stored.stats.successfulRuns,
        totalSteps: stored.stats.totalSteps,
      },
      { runs: 1, successfulRuns: 1, totalSteps: 3 },
    );
    assert.equal(fixture.requestsTo(CHAT).length, 0);
  });
});
