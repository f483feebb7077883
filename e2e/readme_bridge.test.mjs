// The README's Agent Bridge examples, as written, against the running app: its shell block is
// read from the README and each curl command runs under bash (with the discovery file where the
// README says it is), and each answer does what the README's text says of it.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, symlinkSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  APP_DIR,
  appBinary,
  clickButton,
  eventually,
  picture,
  repoRoot,
  startBridgeApp,
} from "./harness.mjs";

/** The members of a request the bridge reads; a method's own arguments belong in `params`. */
const REQUEST_MEMBERS = new Set([
  "jsonrpc",
  "id",
  "method",
  "agent",
  "params",
  "approvalWaitMs",
]);
const TIER_DIALOG = "An agent is asking for more access";

const tools = ["bash", "curl", "jq"].filter((tool) => {
  try {
    execFileSync("bash", ["-c", `command -v ${tool}`], { stdio: "ignore" });
    return false;
  } catch {
    return true;
  }
});
const skipAll = !existsSync(appBinary)
  ? `no app binary at ${appBinary}`
  : tools.length > 0
    ? `the README's examples need ${tools.join(", ")}`
    : false;

/** The shell block of the README's Agents section, its continued lines joined. */
function readmeBridgeBlock() {
  const readme = readFileSync(path.join(repoRoot, "README.md"), "utf8");
  const section = readme.slice(readme.indexOf("### Agents"));
  const block = /```sh\n([\s\S]*?)```/.exec(section);
  assert.ok(block, "the Agents section has a shell block");
  return block[1]
    .replace(/\\\n\s*/g, "")
    .split("\n")
    .filter((line) => line.trim());
}

/** The request body a curl line sends with -d, or null for one that sends none. */
function bodyOf(line) {
  const sent = /-d '([^']*)'/.exec(line);
  return sent ? JSON.parse(sent[1]) : null;
}

describe("the README's Agent Bridge examples", { skip: skipAll }, () => {
  let fixture;
  let app;
  let home;
  const lines = skipAll ? [] : readmeBridgeBlock();
  const setup = lines.filter((line) => !line.startsWith("curl "));
  const requests = lines.filter((line) => line.startsWith("curl "));

  /** One of the README's curl lines, after its set-up lines, in a shell whose ~ is `home`. */
  const runLine = (line) =>
    execFileSync(
      "bash",
      ["-euo", "pipefail", "-c", [...setup, line].join("\n")],
      {
        env: { ...process.env, HOME: home },
        encoding: "utf8",
        timeout: 30000,
      },
    );

  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    ({ app } = await startBridgeApp(fixture, {}));
    // The README reads the discovery file under ~/.local/share, the default data folder.
    home = path.join(app.dataHome, "home");
    mkdirSync(path.join(home, ".local"), { recursive: true });
    symlinkSync(app.dataHome, path.join(home, ".local", "share"));
  });
  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("sends only the members the bridge reads, a method's arguments in params", () => {
    const bodies = requests.map(bodyOf).filter(Boolean);
    assert.ok(bodies.length >= 3, requests.join("\n"));
    for (const body of bodies)
      assert.deepEqual(
        Object.keys(body).filter((key) => !REQUEST_MEMBERS.has(key)),
        [],
        `a member the bridge does not read: ${JSON.stringify(body)}`,
      );
  });

  it("does what the README says of each request", async () => {
    const said = [];
    for (const line of requests) {
      const body = bodyOf(line);
      const answer = JSON.parse(runLine(line));
      said.push(
        `${body?.method ?? "health"} ${JSON.stringify(body?.params ?? {})}`,
      );
      if (!body) {
        assert.equal(answer.ok, true, JSON.stringify(answer));
        continue;
      }
      assert.equal(
        answer.error,
        undefined,
        `${line}\n${JSON.stringify(answer)}`,
      );
      if (body.method === "windows.list") {
        const titles = answer.result.windows.map((window) => window.title);
        for (const title of ["Untitled - Editor", "Inbox - Mail"])
          assert.ok(titles.includes(title), titles.join(", "));
      } else if (
        body.method === "hello" &&
        body.params?.requestedTier === undefined
      ) {
        // A new name gets the tier for new agents: observe.
        assert.deepEqual(
          [answer.result.grantedTier, answer.result.tierUpgradePending],
          ["observe", false],
        );
      } else if (body.method === "hello") {
        assert.deepEqual(
          [answer.result.grantedTier, answer.result.tierUpgradePending],
          ["observe", true],
        );
        await app.waitFor(
          `return document.querySelector('[role=alertdialog]')?.getAttribute('aria-label') === '${TIER_DIALOG}'`,
          10000,
        );
        await picture(app, "readme-bridge-tier-dialog");
        const grant = `Grant ${body.params.requestedTier}`;
        await app.waitFor(
          `return [...document.querySelectorAll('[role=alertdialog] button')].some((b) => b.textContent.trim() === '${grant}' && !b.disabled)`,
          5000,
        );
        assert.equal(await clickButton(app, "[role=alertdialog]", grant), true);
        const settings = path.join(app.dataHome, APP_DIR, "settings.json");
        await eventually(
          () =>
            JSON.parse(readFileSync(settings, "utf8")).corvanthe_halyx_settings
              ?.agentBridge?.grants?.[body.agent.name] ===
            body.params.requestedTier,
          5000,
          "the grant kept per name in settings.json",
        );
      }
    }
    console.log(`README requests: ${said.join(" · ")}`);
    assert.ok(
      said.some(
        (line) => line.startsWith("hello") && line.includes("requestedTier"),
      ),
      "the README shows hello with requestedTier",
    );
  });
});
