// The frontend frame in the real app: the frame renders its six tabs, a setting survives a
// restart in settings.json while no provider key text lands in any file, and a console error
// reaches the System Logs view.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, describe, it } from "node:test";
import {
  APP_DIR,
  appBinary,
  eventually,
  makeDataHome,
  makeQuietDataHome,
  passSplash,
  picture,
  startApp,
  textsUnder,
} from "./harness.mjs";
import {
  privateKeyringMissing,
  startPrivateKeyring,
} from "../frontend/testing/privateKeyring.mjs";

const KEY_TEXT = "sk-e2e-legacy-key-7f3a9c";
const FRAME_READY =
  "return document.querySelectorAll('[role=tab]').length === 6";

const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

describe("frontend frame", { skip: skipAll }, () => {
  const running = [];
  after(async () => {
    for (const app of running) await app.stop();
  });

  async function launch(dataHome, env = {}) {
    const app = await startApp({ dataHome, env });
    running.push(app);
    await app.waitFor(FRAME_READY, 20000);
    return app;
  }

  it("renders the frame with its six tabs and the native answer", async () => {
    const app = await launch(makeDataHome());
    const tabs = await app.execute(
      "return [...document.querySelectorAll('[role=tab]')].map((tab) => tab.textContent.trim())",
    );
    assert.deepEqual(tabs, [
      "Define",
      "Schedule",
      "History",
      "Macros",
      "Skills",
      "Insights",
    ]);
    await app.waitFor(
      "return document.querySelector('#shell-probe-answer')?.textContent.startsWith('Native answer: v')",
      10000,
    );
    // skip the splash, then keep a picture of the frame
    await app.execute(
      "document.querySelector('[aria-label^=\"Loading screen\"]')?.click()",
    );
    await app.waitFor(
      "return document.querySelector('[data-ready=ready]') !== null",
      5000,
    );
    await app.screenshot("frontend-frame");
    const background = await app.execute(
      "return getComputedStyle(document.body).backgroundColor",
    );
    assert.equal(background, "rgb(9, 9, 11)");
    await app.stop();
  });

  it("fits the window: the page never scrolls, with the engine log closed or open", async () => {
    const app = await launch(makeDataHome());
    await app.execute(
      "document.querySelector('[aria-label^=\"Loading screen\"]')?.click()",
    );
    await app.waitFor(
      "return document.querySelector('[data-ready=ready]') !== null",
      5000,
    );
    const overflow = () =>
      app.execute(
        "const page = document.documentElement; return [page.scrollWidth - window.innerWidth, page.scrollHeight - window.innerHeight]",
      );
    assert.deepEqual(await overflow(), [0, 0]);
    await app.execute(
      "[...document.querySelectorAll('button')].find((button) => button.textContent.startsWith('system.log')).click()",
    );
    assert.deepEqual(await overflow(), [0, 0]);
    await app.stop();
  });

  it("shows a console error in the System Logs view", async () => {
    const app = await launch(makeDataHome());
    await app.execute(
      "document.querySelector('[aria-label^=\"Loading screen\"]')?.click()",
    );
    await app.execute("console.error('e2e console failure', { code: 42 })");
    await app.execute("document.querySelector('#open-settings').click()");
    await app.waitFor(
      "return !!document.querySelector('[data-settings-tab=system_logs]')",
      5000,
    );
    await app.execute(
      "document.querySelector('[data-settings-tab=system_logs]').click()",
    );
    await app.waitFor(
      "return [...document.querySelectorAll('#system-logs .system-log-entry')].some((entry) => entry.textContent.includes('e2e console failure'))",
      5000,
    );
    await app.stop();
  });

  it("keeps a setting changed in the page across a restart, with no key text in any file", async (t) => {
    // Keys leave settings.json only for a keyring that answers: a private one for this test.
    const missing = privateKeyringMissing();
    if (missing) return t.skip(missing);
    const keyring = await startPrivateKeyring();
    t.after(() => keyring.stop());
    const dataHome = makeDataHome();
    const appDir = path.join(dataHome, APP_DIR);
    mkdirSync(appDir, { recursive: true, mode: 0o700 });
    // A record saved by an earlier version, with a provider key in it.
    writeFileSync(
      path.join(appDir, "settings.json"),
      JSON.stringify(
        {
          oruk_settings: { apiKeys: { google: KEY_TEXT }, backup: { keep: 3 } },
        },
        null,
        2,
      ),
    );

    const first = await launch(dataHome, keyring.env);
    await first.execute(
      "document.querySelector('[aria-label^=\"Loading screen\"]')?.click()",
    );
    await first.execute(
      "document.querySelector('#model-override-picker > button').click()",
    );
    await first.waitFor(
      "return !!document.querySelector('#model-override-picker [data-model=\"gpt-5.6-terra\"]')",
      5000,
    );
    await first.execute(
      "document.querySelector('#model-override-picker [data-model=\"gpt-5.6-terra\"]').click()",
    );
    const settingsFile = path.join(appDir, "settings.json");
    await eventually(
      () =>
        existsSync(settingsFile) &&
        readFileSync(settingsFile, "utf8").includes("gpt-5.6-terra"),
      5000,
      `gpt-5.6-terra in ${settingsFile}`,
    );
    await first.closeWindow();
    await first.exited(10000);

    const stored = JSON.parse(readFileSync(settingsFile, "utf8"));
    assert.equal(
      stored.corvanthe_halyx_settings.modelRouting.override,
      "gpt-5.6-terra",
    );
    assert.equal(stored.corvanthe_halyx_settings.apiKeys, undefined);
    assert.deepEqual(stored.oruk_settings, { backup: { keep: 3 } });

    const second = await launch(dataHome, keyring.env);
    const override = await second.execute(
      "return document.querySelector('#model-override-picker > button').textContent",
    );
    assert.match(override, /global override/);
    await second.stop();

    for (const [file, text] of textsUnder(dataHome)) {
      assert.ok(!text.includes(KEY_TEXT), `key text found in ${file}`);
    }
  });

  it("shows the in-browser models in both pickers as not available here, with the reason, and keeps them unchosen", async () => {
    // No welcome card over the pickers.
    const app = await launch(makeQuietDataHome());
    await passSplash(app);
    const REASON =
      /^.+ \(Local\) — not available here: (WebGPU is not available in this environment|no verified model library is pinned for it in this build)$/;
    const localRows = (picker) =>
      app.execute(
        `return [...document.querySelectorAll(arguments[0] + ' [data-model^="webllm/"]')].map((row) => ({
           label: row.querySelector('span:not([data-dot])').textContent,
           disabled: row.disabled,
         }))`,
        [picker],
      );
    const checkAndPick = async (picker, name) => {
      await app.execute(
        "document.querySelector(arguments[0] + ' > button').click()",
        [picker],
      );
      await app.waitFor(
        `return !!document.querySelector('${picker} [data-model^="webllm/"]')`,
        5000,
      );
      const rows = await localRows(picker);
      assert.equal(rows.length, 2);
      for (const row of rows) {
        assert.match(row.label, REASON);
        assert.equal(row.disabled, true);
      }
      await app.execute(
        `const row = document.querySelector(arguments[0] + ' [data-model^="webllm/"]');
         row.scrollIntoView({ block: 'center' });`,
        [picker],
      );
      await picture(app, name);
      await app.execute(
        "document.querySelector(arguments[0] + ' [data-model^=\"webllm/\"]').click()",
        [picker],
      );
    };

    await checkAndPick("#model-override-picker", "model-override-local-rows");
    const override = await app.execute(
      "return document.querySelector('#model-override-picker > button').textContent",
    );
    assert.match(override, /^Use settings routing/);

    await app.execute(
      "document.querySelector('#model-override-picker > button').click()",
    );
    await app.execute("document.querySelector('#open-settings').click()");
    await app.waitFor(
      "return !!document.querySelector('[data-settings-tab=models]')",
      5000,
    );
    await app.execute(
      "document.querySelector('[data-settings-tab=models]').click()",
    );
    await app.waitFor(
      "return !!document.querySelector('#picker-planning > button')",
      5000,
    );
    await checkAndPick("#picker-planning", "settings-routing-local-rows");
    const planning = await app.execute(
      "return document.querySelector('#picker-planning > button').textContent",
    );
    assert.doesNotMatch(planning, /Local/);
    await app.stop();
  });
});
