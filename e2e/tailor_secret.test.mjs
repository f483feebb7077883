// A password written in plain words in a document dropped on Tailor: the import masks it before
// anything is stored, so neither the corpus and the organisation model on disk, nor the candidate
// cards, nor a workspace backup hold it; the masked sentence is quoted nowhere.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, describe, it } from "node:test";
import {
  TAILOR_PANEL,
  appBinary,
  clickButton,
  dropFolderOnTailor,
  eventually,
  exportWorkspaceBackup,
  picture,
  textsUnder,
} from "./harness.mjs";

const SECRET = "Hunter2Secret!";
const PANEL = TAILOR_PANEL;
const CARD = `${PANEL} [data-testid=tailor-candidate]`;
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const DOCUMENT = [
  "Portal Report Process",
  "",
  "1. Open the portal in the browser",
  "2. Sign in with the team account",
  "3. Download the monthly report from the portal",
  "",
  `My password for the portal is ${SECRET}`,
  "",
].join("\n");

const holdingSecret = (dir) =>
  textsUnder(dir)
    .filter(([, text]) => text.includes(SECRET))
    .map(([file]) => file);

describe(
  "a password in plain words dropped on Tailor",
  { skip: skipAll },
  () => {
    const running = [];
    after(async () => {
      for (const app of running) await app.stop();
    });

    it("is masked in the corpus, the cards and a backup", async () => {
      const { app, dataHome, appDir, home, docs, receipt } =
        await dropFolderOnTailor(running, "portal-docs", {
          "portal-report.md": DOCUMENT,
        });
      assert.match(receipt, /^1 added/);
      await picture(app, "tailor-secret-receipt");

      // The corpus holds the masked text; nothing under the app's folder holds the password.
      const corpus = await eventually(
        () =>
          textsUnder(appDir, "utf8").find(([, text]) =>
            text.includes("[REDACTED credential assignment]"),
          ),
        10000,
        "the masked text in the corpus",
      );
      assert.ok(corpus, "a corpus file holds the mask");
      assert.deepEqual(holdingSecret(appDir), []);

      assert.equal(
        await clickButton(app, `${PANEL} [role=tablist]`, "Candidates"),
        true,
      );
      await app.waitFor(
        `return document.querySelectorAll('${CARD}').length > 0`,
        20000,
      );
      const cards = await app.execute(
        `return [...document.querySelectorAll('${CARD}')].map((card) => card.innerText)`,
      );
      for (const card of cards) {
        assert.ok(!card.includes(SECRET), card);
        assert.ok(
          !card.includes("[REDACTED"),
          `no masked sentence is quoted: ${card}`,
        );
      }
      assert.ok(
        !(
          await app.execute(
            `return document.querySelector('${PANEL}').innerText`,
          )
        ).includes(SECRET),
      );
      await app.execute(
        `document.querySelector('${CARD}').scrollIntoView({ block: "start" }); return true;`,
      );
      await picture(app, "tailor-secret-card");
      await app.execute(
        "document.querySelector('[role=dialog][aria-label=Tailor] [aria-label=Close]').click(); return true;",
      );

      // A workspace backup carries the organisation model, and no password with it.
      const exported = await exportWorkspaceBackup(app, home);
      assert.ok(
        exported.includes("Portal Report Process"),
        "the backup holds the Tailor model",
      );
      assert.ok(!exported.includes(SECRET), "the backup holds no password");
      await app.execute(
        "document.querySelector('#workspace-backup').scrollIntoView({ block: 'center' })",
      );
      await picture(app, "tailor-secret-backup");
    });
  },
);
