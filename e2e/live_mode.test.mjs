// Live Mode through the real app: the mail window tracked, a live session on it, a command the
// scripted model answers with a click on "Send" that waits for confirmation, the verified action
// in the transcript, the finalize review saved as a macro, a skill card and a draft skill from it
// (both kept in the data folder), and Speak saying that this webview has no speech recognition.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  APP_DIR,
  LIVE_PANEL,
  appBinary,
  clickButton,
  eventually,
  picture,
  startScriptedApp,
  storedList,
  trackWindow,
  typeLiveCommand,
} from "./harness.mjs";

const MAIL = "native_65584";
const PANEL = LIVE_PANEL;
const COMMAND = "send the mail";
const MACRO_NAME = `Live · ${COMMAND}`;
const SKILL_NAME = "Send the mail";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const DECIDE = /You are Corvanthe Halyx Live Mode/;
const CARD = /You are drafting a reusable SKILL CARD/;

const decision = {
  intentSummary: "Send the open message",
  confidence: 0.9,
  targetWindowId: MAIL,
  assistantMessage: "I will click Send.",
  action: { type: "click", params: { windowId: MAIL, description: "Send" } },
  consequential: true,
};

const card = {
  suggestedName: SKILL_NAME,
  description: "Sends the message open in the mail window.",
  whenToUse: "When the drafted message is ready to go.",
  verificationSummary: "The status line reads Message sent.",
  candidateParameters: [],
};

const panelText = (app) =>
  app.execute(`return document.querySelector('${PANEL}')?.innerText ?? ''`);
const statusLine = (app) =>
  app.execute(
    `return document.querySelector('${PANEL} [role=status]')?.textContent ?? ''`,
  );

describe("Live Mode end to end", { skip: skipAll }, () => {
  let app;
  let fixture;
  let dataHome;

  before(async () => {
    ({ app, fixture, dataHome } = await startScriptedApp());
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("acts, confirms, verifies, saves a macro and drafts a skill from it", async () => {
    fixture.rules(
      { match: DECIDE, reply: JSON.stringify(decision) },
      { match: CARD, reply: JSON.stringify(card) },
    );
    await trackWindow(app, MAIL);
    assert.equal(
      await clickButton(app, '[aria-label="Define mode"]', "Live"),
      true,
    );
    await app.waitFor(`return !!document.querySelector('${PANEL}')`, 5000);
    assert.deepEqual(
      await app.execute(
        `return [...document.querySelectorAll('${PANEL} option')].map((o) => o.textContent)`,
      ),
      ["Choose tracked native window…", "OS · Inbox - Mail · mail.exe"],
    );

    assert.equal(await clickButton(app, PANEL, "Start Live Session"), true);
    await app.waitFor(
      `return document.querySelector('${PANEL} [role=log]')?.innerText.includes('Live session started.')`,
      10000,
    );
    await typeLiveCommand(app, COMMAND);
    assert.equal(await clickButton(app, PANEL, "Send"), true);

    await app.waitFor(
      "return !!document.querySelector('[role=alertdialog]')",
      15000,
    );
    const transcript = await panelText(app);
    assert.match(transcript, /Resolved "Send" via UIA element/);
    assert.match(transcript, /Consequential action — confirm to proceed/);
    await picture(app, "live-confirmation");
    assert.equal(await clickButton(app, "[role=alertdialog]", "Confirm"), true);

    await app.waitFor(
      `return !!document.querySelector('${PANEL} [data-verdict=verified]')`,
      15000,
    );
    assert.match(await panelText(app), /click .* → ok/);
    await app.execute(
      `document.querySelector('${PANEL} [data-verdict=verified]').scrollIntoView({ block: 'center' })`,
    );
    await picture(app, "live-transcript");

    assert.equal(await clickButton(app, PANEL, "Finalize Macro"), true);
    await app.waitFor(
      "return !!document.querySelector('[role=dialog][aria-label=\"Review before saving\"]')",
      5000,
    );
    const review = await app.execute(
      "return document.querySelector('[role=dialog][aria-label=\"Review before saving\"]').innerText",
    );
    assert.match(review, /click \d+%,\d+%/);
    await app.execute(
      "document.querySelector('[role=dialog][aria-label=\"Review before saving\"]').scrollIntoView({ block: 'center' })",
    );
    await picture(app, "live-review");
    assert.equal(await clickButton(app, "[role=dialog]", "Save macro"), true);
    assert.equal(
      await app.waitFor(
        `const text = document.querySelector('${PANEL} [role=status]')?.textContent; return text?.startsWith('Saved macro') && text`,
        5000,
      ),
      `Saved macro: ${MACRO_NAME}`,
    );

    assert.equal(await clickButton(app, PANEL, "Draft skill card"), true);
    await app.waitFor(
      `return !!document.querySelector('${PANEL} [aria-label="Skill card"]')`,
      10000,
    );
    assert.match(
      await panelText(app),
      /No candidate parameters — the workflow looks fully literal\./,
    );
    await app.execute(
      "document.querySelector('[aria-label=\"Skill card\"]').scrollIntoView({ block: 'center' })",
    );
    await picture(app, "live-skill-card");
    assert.equal(
      await clickButton(app, '[aria-label="Skill card"]', "Create draft skill"),
      true,
    );
    assert.equal(
      await app.waitFor(
        `const text = document.querySelector('${PANEL} [role=status]')?.textContent; return text?.startsWith('Draft skill') && text`,
        10000,
      ),
      `Draft skill “${SKILL_NAME}” created — first verified replay promotes it.`,
    );

    const macrosFile = path.join(dataHome, APP_DIR, "macros.json");
    const skillsFile = path.join(dataHome, APP_DIR, "skills.json");
    const recording = await eventually(
      () =>
        storedList(macrosFile, "recordings").find(
          (r) => r.displayName === MACRO_NAME,
        ),
      10000,
      "macros.json with the live recording",
    );
    assert.equal(recording.source, "live");
    assert.match(recording.sourceLiveSessionId, /^live_/);
    assert.ok(recording.steps.some((s) => s.action === "click"));
    const skill = await eventually(
      () => storedList(skillsFile, "skills").find((s) => s.name === SKILL_NAME),
      10000,
      "skills.json with the draft skill",
    );
    assert.equal(skill.verificationPending, true);
    assert.equal(skill.sourceRecordingId, recording.recordingId);
    assert.equal(skill.sourceLiveSessionId, recording.sourceLiveSessionId);
  });

  it("says that dictation is unavailable here, and the app lives on", async () => {
    assert.equal(await clickButton(app, PANEL, "Speak"), true);
    assert.equal(
      await statusLine(app),
      "Speech recognition is not available in this build.",
    );
    await picture(app, "live-speak");
    assert.match(await panelText(app), /Live Mode/);
  });
});
