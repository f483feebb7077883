// Settings and connection in the real app: Quick Connect from a pasted link and from a QR image
// against the scripted runtime, the welcome card and a coachmark on a fresh data home, and the
// update checker against a loopback maker server (banner, Later, App updates, Download & Install,
// an installer that is not found).

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  APP_DIR,
  appBinary,
  eventually,
  makeDataHome,
  openRecords,
  passSplash,
  picture,
  repoRoot,
  spawnApp,
  startApp,
  startTour,
  textsUnder,
} from "./harness.mjs";

const QRCode = createRequire(path.join(repoRoot, "frontend", "package.json"))(
  "qrcode",
);

const SECRET = "sk-e2e-connect-5b8d1e2f";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

/** A maker web server on loopback: HEAD of the installer and GET of the release manifest, scripted per test. */
function startMaker() {
  const state = {
    headStatus: 200,
    lastModified: new Date(Date.now() + 86400000).toUTCString(),
    version: "0.8.8",
  };
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    const cors = { "Access-Control-Allow-Origin": "*" };
    if (req.url.startsWith("/Installers/corvanthe-halyx-latest.exe")) {
      res.writeHead(state.headStatus, {
        ...cors,
        "Last-Modified": state.lastModified,
        ETag: '"e2e"',
      });
      return res.end();
    }
    if (req.url.startsWith("/Installers/halyx-latest.json")) {
      res.writeHead(200, { ...cors, "Content-Type": "application/json" });
      return res.end(JSON.stringify({ version: state.version }));
    }
    res.writeHead(404, cors);
    res.end();
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        state,
        requests,
        origin: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => server.close(done)),
      }),
    ),
  );
}

describe("settings, connection and updates", { skip: skipAll }, () => {
  let fixture;
  let runtimeBase;
  let origin;
  const running = [];
  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    origin = fixture.url("");
    runtimeBase = `${origin}/v1`;
  });
  after(async () => {
    for (const app of running) await app.stop();
    await fixture?.close();
  });

  async function launch(dataHome, env = {}, { closeWelcome = true } = {}) {
    const app = await startApp({ dataHome, env });
    running.push(app);
    await passSplash(app);
    if (closeWelcome) await startTour(app);
    return app;
  }

  const openSettings = (app, tab) =>
    app.execute(
      `document.querySelector('#open-settings').click();
       const wanted = arguments[0];
       if (wanted) setTimeout(() => document.querySelector('[data-settings-tab="' + wanted + '"]')?.click(), 50);
       return true;`,
      [tab ?? null],
    );

  it("shows the welcome card on a fresh data home, then a coachmark, and no welcome card after a restart", async () => {
    const dataHome = makeDataHome();
    const first = await launch(dataHome, {}, { closeWelcome: false });
    await first.waitFor(
      "return !!document.querySelector('#onboarding-welcome')",
      10000,
    );
    await picture(first, "onboarding-welcome");
    await first.execute(
      "[...document.querySelectorAll('#onboarding-welcome button')].find((b) => b.textContent === 'Show me around').click()",
    );
    await first.waitFor(
      // The tour's first step points at Desktop Control's window list.
      "return document.querySelector('#onboarding-coachmark')?.dataset.step === 'track-window'",
      10000,
    );
    await picture(first, "onboarding-coachmark");
    const card = await first.execute(
      "const r = document.querySelector('#onboarding-coachmark').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight];",
    );
    assert.ok(
      card[0] >= 8 &&
        card[1] >= 8 &&
        card[2] <= card[4] - 8 &&
        card[3] <= card[5] - 8,
      `coachmark inside the window: ${card}`,
    );
    await eventually(
      () =>
        existsSync(path.join(dataHome, APP_DIR, "onboarding.json")) &&
        readFileSync(
          path.join(dataHome, APP_DIR, "onboarding.json"),
          "utf8",
        ).includes('"welcomeSeen": true'),
      5000,
      "onboarding.json",
    );
    await first.stop();

    const second = await launch(dataHome, {}, { closeWelcome: false });
    await second.waitFor(
      "return !!document.querySelector('#onboarding-coachmark')",
      10000,
    );
    assert.equal(
      await second.execute(
        "return !!document.querySelector('#onboarding-welcome')",
      ),
      false,
    );
    await second.stop();
  });

  it("connects from a link pasted into Base URL and from a QR image; settings.json holds the base URL and no key", async () => {
    const dataHome = makeDataHome();
    const app = await launch(dataHome);
    await openSettings(app);
    await app.waitFor(
      "return !!document.querySelector('#runtime-base-url')",
      5000,
    );
    await picture(app, "settings-api-keys");
    const link = `${origin}/connect#k=${SECRET}`;
    // One input event that adds the whole link: what a paste does.
    await app.execute(
      `const input = document.querySelector('#runtime-base-url');
       const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       setter.call(input, arguments[0]);
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      [link],
    );
    await app.waitFor(
      "return !!document.querySelector('#quick-connect-result')",
      15000,
    );
    const line = await app.execute(
      "return document.querySelector('#quick-connect-result').textContent",
    );
    assert.equal(
      line,
      `Connected from the connect link: ${runtimeBase} · key …1e2f accepted. Saved.`,
    );
    await app.execute(
      "document.querySelector('#quick-connect-result').scrollIntoView({ block: 'center' })",
    );
    await picture(app, "settings-quick-connect-result");
    const settingsFile = path.join(dataHome, APP_DIR, "settings.json");
    await eventually(
      () =>
        existsSync(settingsFile) &&
        readFileSync(settingsFile, "utf8").includes(runtimeBase),
      5000,
      "the base URL in settings.json",
    );

    // A QR image of a link with an app name, on the QR-image input.
    const qrLink = `${origin}/connect#k=${SECRET}&n=e2e-qr`;
    const png = (
      await QRCode.toBuffer(qrLink, { type: "png", margin: 4, scale: 6 })
    ).toString("base64");
    await app.execute(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const file = new File([bytes], 'qr.png', { type: 'image/png' });
       const input = document.querySelector('#quick-connect-qr-file');
       const transfer = new DataTransfer();
       transfer.items.add(file);
       input.files = transfer.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));`,
      [png],
    );
    await app.waitFor(
      "return document.querySelector('#quick-connect-result')?.textContent.includes('(QR image)')",
      15000,
    );
    assert.equal(
      await app.execute(
        "return document.querySelector('#quick-connect-result').textContent",
      ),
      `Connected from the connect link (QR image): ${runtimeBase} · key …1e2f accepted · app e2e-qr. Saved.`,
    );
    await eventually(
      () => readFileSync(settingsFile, "utf8").includes('"appId": "e2e-qr"'),
      5000,
      "the app name in settings.json",
    );

    for (const [tab, name] of [
      ["models", "settings-model-routing"],
      ["guidance", "settings-guidance"],
      ["system_logs", "settings-system-logs"],
      ["data", "settings-data"],
    ]) {
      await app.execute(
        "document.querySelector('[data-settings-tab=\"' + arguments[0] + '\"]').click()",
        [tab],
      );
      await app.waitFor(
        `return document.querySelector('[data-settings-tab="${tab}"]').getAttribute('aria-selected') === 'true'`,
        5000,
      );
      await picture(app, name);
    }
    await app.stop();
    const stored = JSON.parse(readFileSync(settingsFile, "utf8"));
    assert.equal(
      stored.corvanthe_halyx_settings.corvantheRuntime.baseUrl,
      runtimeBase,
    );
    assert.equal(stored.corvanthe_halyx_settings.apiKeys, undefined);
    for (const [file, text] of textsUnder(dataHome))
      assert.ok(!text.includes(SECRET), `key text found in ${file}`);
  });

  it("a newer installer shows the banner; Later hides it while App updates still offers it; Download & Install opens the installer", async () => {
    const maker = await startMaker();
    const dataHome = makeDataHome();
    const journalFile = path.join(dataHome, "shell-journal.jsonl");
    try {
      const app = await launch(dataHome, {
        HALYX_TEST_MAKER_ORIGIN: maker.origin,
        HALYX_SIM_SHELL_JOURNAL: journalFile,
      });
      await app.waitFor(
        "return !!document.querySelector('#update-banner')",
        15000,
      );
      await picture(app, "update-banner");
      await app.execute(
        "[...document.querySelectorAll('#update-banner button')].find((b) => b.textContent === 'Later').click()",
      );
      await app.waitFor(
        "return !document.querySelector('#update-banner')",
        5000,
      );
      await openSettings(app, "data");
      await app.waitFor(
        "return document.querySelector('#app-updates-status')?.textContent.startsWith('Update available')",
        5000,
      );
      await picture(app, "settings-app-updates");
      await app.execute(
        "[...document.querySelectorAll('#app-updates button')].find((b) => b.textContent === 'Download & Install').click()",
      );
      const opened = (await openRecords(journalFile)).map((r) => r.values[0]);
      assert.deepEqual(opened, [
        `${maker.origin}Installers/corvanthe-halyx-latest.exe`,
      ]);
      assert.ok(
        maker.requests.some((r) =>
          r.startsWith("HEAD /Installers/corvanthe-halyx-latest.exe?ts="),
        ),
      );
      await app.stop();
    } finally {
      await maker.close();
    }
  });

  it("an installer that is not found says so in App updates", async () => {
    const maker = await startMaker();
    maker.state.headStatus = 404;
    try {
      const app = await launch(makeDataHome(), {
        HALYX_TEST_MAKER_ORIGIN: maker.origin,
      });
      await openSettings(app, "data");
      await app.waitFor(
        "return !!document.querySelector('#app-updates')",
        5000,
      );
      await app.execute(
        "[...document.querySelectorAll('#app-updates button')].find((b) => /Check|Retry/.test(b.textContent)).click()",
      );
      await app.waitFor(
        "return document.querySelector('#app-updates-status')?.textContent.startsWith(\"Couldn't reach\")",
        15000,
      );
      assert.equal(
        await app.execute(
          "return document.querySelector('#app-updates-status').textContent",
        ),
        "Couldn't reach 127.0.0.1: Installer not found on 127.0.0.1. Check your connection and try again.",
      );
      await app.stop();
    } finally {
      await maker.close();
    }
  });

  it("refuses a maker origin that is not loopback, with one line", async () => {
    const child = spawnApp({
      env: {
        HALYX_TEST_AUTOMATION: "1",
        HALYX_TEST_MAKER_ORIGIN: "https://example.com/",
      },
    });
    const exit = await child.exited(15000);
    child.kill();
    assert.equal(exit?.code, 1);
    assert.equal(
      child.stderr().trim(),
      "HALYX_TEST_MAKER_ORIGIN must be http://127.0.0.1:{port}/",
    );
  });
});
