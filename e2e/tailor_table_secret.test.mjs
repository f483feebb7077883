// Passwords kept in tables, in a folder dropped on Tailor: an HTML table (a header row and a
// label column) and a Markdown table under its header. The import masks each value whole before
// anything is stored, so no file under the data folder and no workspace backup holds any of them,
// while the tables' other words are kept.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, describe, it } from "node:test";
import {
  appBinary,
  clickButton,
  dropOnWindow,
  eventually,
  filesUnder,
  makeQuietDataHome,
  passSplash,
  picture,
  sleep,
  startApp,
} from "./harness.mjs";

const APP_DIR = "com.corvanthe.halyx";
const SECRETS = ["Hunter2Secret", "Vault7 Orchard Lamp", "Tr0ub4dor Horse"];
const FRAME_READY =
  "return document.querySelectorAll('[role=tab]').length === 6";
const PANEL = "[role=dialog][aria-label=Tailor] [data-testid=tailor-panel]";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const LOGINS_HTML = `<!doctype html><html><body>
<h1>Northwind Logins</h1>
<p>Accounts the finance desk uses for the month-end close.</p>
<table>
<tr><th>Service</th><th>Password</th><th>Owner</th></tr>
<tr><td>Ledger portal</td><td>${SECRETS[0]}</td><td>Harbour team</td></tr>
</table>
<table>
<tr><th>Account</th><td>payroll archive</td></tr>
<tr><th>Admin password</th><td>${SECRETS[1]}</td></tr>
</table>
<p>The password field is required on every sign-in.</p>
</body></html>`;

const VAULT_MD = [
  "# Vendor Vault",
  "",
  "| Service | Password | Notes |",
  "|---|---|---|",
  `| Contoso billing | ${SECRETS[2]} | rotated quarterly |`,
  "",
  "The password is required for the billing export.",
  "",
].join("\n");

const KEPT = [
  "Northwind Logins",
  "Ledger portal",
  "Harbour team",
  "payroll archive",
  "The password field is required on every sign-in.",
  "Vendor Vault",
  "Contoso billing",
  "rotated quarterly",
  "The password is required for the billing export.",
];

/** Every file under the folder that holds any word of any password. */
const holdingSecret = (dir) =>
  filesUnder(dir).filter((file) => {
    const text = readFileSync(file, "latin1");
    return SECRETS.some((secret) => secret.split(" ").some((word) => text.includes(word)));
  });

describe(
  "passwords in tables dropped on Tailor",
  { skip: skipAll },
  () => {
    const running = [];
    after(async () => {
      for (const app of running) await app.stop();
    });

    it("are masked whole in the corpus and a backup, and the tables' other words are kept", async () => {
      const dataHome = makeQuietDataHome();
      const appDir = path.join(dataHome, APP_DIR);
      const home = path.join(dataHome, "home");
      mkdirSync(home);
      const docs = path.join(dataHome, "login-tables");
      mkdirSync(docs);
      writeFileSync(path.join(docs, "logins.html"), LOGINS_HTML);
      writeFileSync(path.join(docs, "vault.md"), VAULT_MD);
      const app = await startApp({ dataHome, env: { HOME: home } });
      running.push(app);
      await app.setWindowRect({ width: 1400, height: 900 });
      await app.waitFor(FRAME_READY, 20000);
      await passSplash(app);
      await app.waitFor(
        "return document.querySelector('[data-onboarding=tailor-entry]') !== null",
        20000,
      );
      await sleep(1000);

      await dropOnWindow(app, docs);
      const receipt = await app.waitFor(
        `return document.querySelector('${PANEL} [data-testid=tailor-import-receipt]')?.innerText || false`,
        30000,
      );
      assert.match(receipt, /^2 added/);
      await picture(app, "tailor-table-secret-receipt");

      // The corpus holds both tables, masked; nothing under the app's folder holds a password.
      const corpus = await eventually(
        () => {
          const texts = filesUnder(appDir)
            .filter((file) => /doc_.*\.txt$/.test(file))
            .map((file) => readFileSync(file, "utf8"));
          return texts.length === 2 ? texts.join("\n") : null;
        },
        10000,
        "the two documents' texts in the corpus",
      );
      assert.equal(corpus.split("[REDACTED credential assignment]").length - 1, 3, corpus);
      for (const words of KEPT) assert.ok(corpus.includes(words), `kept: ${words}\n${corpus}`);
      assert.deepEqual(holdingSecret(appDir), []);
      const panel = await app.execute(`return document.querySelector('${PANEL}').innerText`);
      for (const secret of SECRETS) assert.ok(!panel.includes(secret));
      await app.execute(
        "document.querySelector('[role=dialog][aria-label=Tailor] [aria-label=Close]').click(); return true;",
      );

      // A workspace backup carries the organisation model, and no password with it.
      await app.execute(
        `document.querySelector('#open-settings').click();
       setTimeout(() => document.querySelector('[data-settings-tab="data"]')?.click(), 50);
       return true;`,
      );
      await app.waitFor(
        "return !!document.querySelector('#workspace-backup')",
        10000,
      );
      assert.equal(
        await clickButton(app, "#workspace-backup", "Export workspace"),
        true,
      );
      await app.waitFor(
        "return document.querySelector('#workspace-backup [role=status]')?.textContent.startsWith('Saved ')",
        15000,
      );
      const downloads = path.join(home, "Downloads");
      const backup = filesUnder(downloads).find((file) =>
        file.includes("corvanthe-workspace-backup"),
      );
      assert.ok(backup, filesUnder(downloads).join(", "));
      const exported = readFileSync(backup, "utf8");
      assert.ok(exported.includes("logins.html"), "the backup holds the Tailor model");
      for (const secret of SECRETS)
        for (const word of secret.split(" ")) assert.ok(!exported.includes(word), `the backup holds no ${word}`);
      assert.deepEqual(holdingSecret(dataHome).filter((file) => !file.startsWith(docs)), []);
      await app.execute(
        "document.querySelector('#workspace-backup').scrollIntoView({ block: 'center' })",
      );
      await picture(app, "tailor-table-secret-backup");
    });
  },
);
