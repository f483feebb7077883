// Exports name the file they wrote: two "Export workspace" on one day save two files in the
// downloads folder, the second under "(1)", and each notice names its own file, shown only once
// the shell answered. A file that is a link to somewhere else is passed over, never written through.

import assert from "node:assert/strict";
import {
  existsSync,
  mkdirSync,
  readFileSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  clickButton,
  openSettingsTab,
  makeQuietDataHome,
  passSplash,
  picture,
  startApp,
} from "./harness.mjs";

const STATUS =
  "return document.querySelector('#workspace-backup [role=status]')?.textContent ?? ''";

describe("exports name the file they wrote", () => {
  let app;
  let home;

  before(async () => {
    const dataHome = makeQuietDataHome();
    home = path.join(dataHome, "home");
    mkdirSync(home, { recursive: true });
    app = await startApp({ dataHome, env: { HOME: home } });
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
  });

  it("says the name of each of two backups made on one day, and never writes through a link", async () => {
    await openSettingsTab(app, "data");
    await app.waitFor(
      "return !!document.querySelector('#workspace-backup')",
      10000,
    );
    await app.execute(
      "document.querySelector('#workspace-backup').scrollIntoView({ block: 'center' })",
    );

    const downloads = path.join(home, "Downloads");
    const day = new Date().toISOString().slice(0, 10);
    const stem = `corvanthe-workspace-backup-${day}`;
    const names = [`${stem}.json`, `${stem} (1).json`, `${stem} (3).json`];
    for (const [i, name] of names.entries()) {
      if (i === 2) {
        // A link under the next free name, to a file outside the folder: it must stay untouched.
        const outside = path.join(home, "outside.txt");
        writeFileSync(outside, "keep");
        symlinkSync(outside, path.join(downloads, `${stem} (2).json`));
      }
      assert.equal(
        await clickButton(app, "#workspace-backup", "Export workspace"),
        true,
      );
      assert.equal(
        await app.waitFor(
          `const text = document.querySelector('#workspace-backup [role=status]')?.textContent ?? '';
           return text === ${JSON.stringify(`Saved ${name} to Downloads.`)} ? text : null;`,
          15000,
        ),
        `Saved ${name} to Downloads.`,
      );
      assert.equal(existsSync(path.join(downloads, name)), true, name);
      if (i === 1) await picture(app, "export-names-second");
    }
    assert.equal(readFileSync(path.join(home, "outside.txt"), "utf8"), "keep");
    for (const name of names)
      assert.equal(
        JSON.parse(readFileSync(path.join(downloads, name), "utf8")).schema,
        "corvanthe-workspace-backup-v1",
      );
    assert.equal(await app.execute(STATUS), `Saved ${names[2]} to Downloads.`);
    await picture(app, "export-names-past-a-link");
  });
});
