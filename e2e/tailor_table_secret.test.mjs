// Passwords kept in tables, in a folder dropped on Tailor: an HTML table (a header row and a
// label column) and a Markdown table under its header. The import masks each value whole before
// anything is stored, so no file under the data folder and no workspace backup holds any of them,
// while the tables' other words are kept.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, describe, it } from "node:test";
import {
  TAILOR_PANEL,
  appBinary,
  dropFolderOnTailor,
  eventually,
  exportWorkspaceBackup,
  picture,
  textsUnder,
} from "./harness.mjs";

const SECRETS = ["Hunter2Secret", "Vault7 Orchard Lamp", "Tr0ub4dor Horse"];
const PANEL = TAILOR_PANEL;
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
  textsUnder(dir)
    .filter(([, text]) =>
      SECRETS.some((secret) =>
        secret.split(" ").some((word) => text.includes(word)),
      ),
    )
    .map(([file]) => file);

describe("passwords in tables dropped on Tailor", { skip: skipAll }, () => {
  const running = [];
  after(async () => {
    for (const app of running) await app.stop();
  });

  it("are masked whole in the corpus and a backup, and the tables' other words are kept", async () => {
    const { app, dataHome, appDir, home, docs, receipt } =
      await dropFolderOnTailor(running, "login-tables", {
        "logins.html": LOGINS_HTML,
        "vault.md": VAULT_MD,
      });
    assert.match(receipt, /^2 added/);
    await picture(app, "tailor-table-secret-receipt");

    // The corpus holds both tables, masked; nothing under the app's folder holds a password.
    const corpus = await eventually(
      () => {
        const texts = textsUnder(appDir, "utf8")
          .filter(([file]) => /doc_.*\.txt$/.test(file))
          .map(([, text]) => text);
        return texts.length === 2 ? texts.join("\n") : null;
      },
      10000,
      "the two documents' texts in the corpus",
    );
    assert.equal(
      corpus.split("[REDACTED credential assignment]").length - 1,
      3,
      corpus,
    );
    for (const words of KEPT)
      assert.ok(corpus.includes(words), `kept: ${words}\n${corpus}`);
    assert.deepEqual(holdingSecret(appDir), []);
    const panel = await app.execute(
      `return document.querySelector('${PANEL}').innerText`,
    );
    for (const secret of SECRETS) assert.ok(!panel.includes(secret));
    await app.execute(
      "document.querySelector('[role=dialog][aria-label=Tailor] [aria-label=Close]').click(); return true;",
    );

    // A workspace backup carries the organisation model, and no password with it.
    const exported = await exportWorkspaceBackup(app, home);
    assert.ok(
      exported.includes("logins.html"),
      "the backup holds the Tailor model",
    );
    for (const secret of SECRETS)
      for (const word of secret.split(" "))
        assert.ok(!exported.includes(word), `the backup holds no ${word}`);
    assert.deepEqual(
      holdingSecret(dataHome).filter((file) => !file.startsWith(docs)),
      [],
    );
    await app.execute(
      "document.querySelector('#workspace-backup').scrollIntoView({ block: 'center' })",
    );
    await picture(app, "tailor-table-secret-backup");
  });
});
