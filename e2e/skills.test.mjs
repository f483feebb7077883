// A saved skill through the real app: a skill seeded in skills.json is offered when the goal names
// it, and Run replays it on the simulated mail window with no model call, counting the run in
// skills.json. Its card in the Skills panel lists the two stored versions, and rolling back to the
// first (after the question) makes that plan current again, keeping the replaced one as a version.

import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  APP_DIR,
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

/** The plans the two kept repairs replaced: the first typed another address. */
const firstPlan = structuredClone(plan);
firstPlan.phases[0].steps[1].params.text = "bob@example.com";
const secondPlan = structuredClone(plan);
secondPlan.phases[0].steps[2].params.elementAnchor = {
  name: "Send",
  controlType: "Button",
};
const VERSIONED_AT = Date.UTC(2026, 11, 14, 9, 30);

const skill = {
  ...seededSkill({ id: "skill_e2e_weekly", name: SKILL_NAME, plan }),
  versions: [
    {
      version: 1,
      at: VERSIONED_AT,
      plan: firstPlan,
      note: "s2: typed the short address",
    },
    {
      version: 2,
      at: VERSIONED_AT + 86400000,
      plan: secondPlan,
      note: "s3: clicked Send by its anchor",
    },
  ],
};

/** The seeded skill as `file` holds it, once `ready` says the file caught up. */
function storedSkill(file, ready, what) {
  return eventually(
    () => {
      let skills = [];
      try {
        skills = JSON.parse(readFileSync(file, "utf8")).skills ?? [];
      } catch {
        return null; // caught between two writes
      }
      const found = skills.find((s) => s.id === skill.id);
      return ready(found) ? found : null;
    },
    10000,
    what,
  );
}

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

    const stored = await storedSkill(
      skillsFile,
      (found) => found?.stats?.runs === 1,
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

  it("lists the stored versions on the skill's card and rolls back to one after asking", async () => {
    await app.execute(`document.querySelector('[data-tab=skills]').click()`);
    const list = `[aria-label="Versions of ${SKILL_NAME}"]`;
    const rows = await app.waitFor(
      `const rows = [...document.querySelectorAll('${list} li')].map((li) => li.innerText.replace(/\\s+/g, ' ').trim());
       return rows.length === 2 ? rows : null;`,
      10000,
    );
    assert.match(
      rows[0],
      /^v2 · .+ · s3: clicked Send by its anchor Roll back to v2$/,
    );
    assert.match(
      rows[1],
      /^v1 · .+ · s2: typed the short address Roll back to v1$/,
    );
    await app.execute(
      `document.querySelector('section[aria-label="Skills"] li[data-skill]').scrollIntoView({ block: "center" })`,
    );
    await picture(app, "skills-versions");

    assert.equal(await clickButton(app, list, "Roll back to v1"), true);
    const question =
      "Roll back Mail the weekly note to v1? The current plan stays as a version.";
    await app.waitFor(
      `return !!document.querySelector('[role=alertdialog][aria-label="${question}"]')`,
      5000,
    );
    await picture(app, "skills-rollback-question");
    assert.equal(await clickButton(app, "[role=alertdialog]", "Yes"), true);

    const stored = await storedSkill(
      skillsFile,
      (found) => found?.versions?.length === 3,
      "skills.json to hold the rollback",
    );
    assert.deepEqual(
      stored.versions.map((v) => [v.version, v.note]),
      [
        [1, "s2: typed the short address"],
        [2, "s3: clicked Send by its anchor"],
        // The plan the rollback replaced keeps the note of what it holds; the rollback's note is
        // the current plan's.
        [3, "s3: clicked Send by its anchor"],
      ],
    );
    assert.equal(stored.planNote, "rollback to v1");
    assert.equal(stored.plan.phases[0].steps[1].params.text, "bob@example.com");
    assert.equal(stored.versions[2].plan.phases[0].steps[1].params.text, "bob");
    assert.equal(
      await app.execute(
        `return document.querySelector('section[aria-label="Skills"] [role=status]')?.textContent ?? ''`,
      ),
      `Rolled back “${SKILL_NAME}” to v1.`,
    );
    await picture(app, "skills-rolled-back");
  });
});
