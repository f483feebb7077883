// A private session bus with gnome-keyring on it, for suites that need a keyring that answers:
// nothing of the user's bus or keyrings is touched. Ends with stop(); every wait is bounded.

import { execFile, spawn } from "node:child_process";
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const START_DEADLINE_MS = 10_000;
const TOOLS = ["/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/usr/bin/gdbus"];

/** The tool missing here, or null when the keyring can start (types in privateKeyring.d.mts). */
export function privateKeyringMissing() {
  for (const tool of TOOLS) {
    try {
      accessSync(tool, constants.X_OK);
    } catch {
      return `${tool} is not installed`;
    }
  }
  return null;
}

function firstLine(child) {
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("dbus-daemon printed no address")), START_DEADLINE_MS);
    child.stdout?.on("data", (chunk) => {
      text += chunk.toString("utf8");
      const end = text.indexOf("\n");
      if (end < 0) return;
      clearTimeout(timer);
      resolve(text.slice(0, end).trim());
    });
  });
}

export async function startPrivateKeyring() {
  const home = mkdtempSync(join(tmpdir(), "halyx-keyring-"));
  const run = join(home, "run");
  mkdirSync(run, { mode: 0o700 });
  const children = [];
  const stop = () => {
    for (const child of children.reverse()) child.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
  };
  try {
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1", `--address=unix:path=${run}/bus`], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    children.push(bus);
    const env = {
      DBUS_SESSION_BUS_ADDRESS: await firstLine(bus),
      XDG_RUNTIME_DIR: run,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
    };
    const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
      env: { ...process.env, ...env },
      stdio: ["pipe", "ignore", "ignore"],
    });
    children.push(keyring);
    keyring.stdin?.end("test");
    await new Promise((resolve, reject) =>
      execFile(
        "gdbus",
        ["wait", "--session", "--timeout", String(START_DEADLINE_MS / 1000), "org.freedesktop.secrets"],
        { env: { ...process.env, ...env }, timeout: START_DEADLINE_MS + 2000 },
        (error) => (error ? reject(new Error(`gnome-keyring did not start: ${error.message}`)) : resolve()),
      ),
    );
    return { env: { DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR: run }, stop };
  } catch (error) {
    stop();
    throw error;
  }
}
