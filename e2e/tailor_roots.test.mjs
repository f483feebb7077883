// Tailor roots through the test command host: only the user's gestures the native side sees (a
// pick in the native picker, a drop on the window) grant a root, the page cannot, and a restart
// keeps every granted root.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { makeDataHome, repoRoot } from "./harness.mjs";

const cmdhostBinary = process.env.HALYX_CMDHOST
  ? path.resolve(process.env.HALYX_CMDHOST)
  : path.join(repoRoot, "build", "halyx-cmdhost");

async function startCmdhost(dataHome) {
  const child = spawn(cmdhostBinary, [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    child.once("exit", (code) =>
      reject(new Error(`halyx-cmdhost ended with ${code} before it served`)),
    );
  });
  const { port, token } = JSON.parse(first);
  const request = async (method, route, body) => {
    const response = await fetch(`http://127.0.0.1:${port}${route}`, {
      method,
      headers: {
        Authorization: `Bearer ${token}`,
        "Content-Type": "application/json",
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return response.json();
  };
  return {
    invoke: (cmd, args) => request("POST", "/invoke", { cmd, args }),
    post: (route, body) => request("POST", route, body),
    get: (route) => request("GET", route),
    async stop() {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.stdin.end(); // the host ends when its standard input closes
      await exited;
    },
  };
}

const text = (reply) => Buffer.from(reply.bytes, "base64").toString("utf8");

describe("Tailor roots", () => {
  const dataHome = makeDataHome();
  const picked = path.join(dataHome, "picked");
  const dropped = path.join(dataHome, "dropped");
  let host;

  before(async () => {
    mkdirSync(picked);
    mkdirSync(dropped);
    writeFileSync(path.join(picked, "p.txt"), "from the picker");
    writeFileSync(path.join(dropped, "d.txt"), "from a drop");
    host = await startCmdhost(dataHome);
  });
  after(async () => {
    await host?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  test("the page cannot make a root of its own", async () => {
    const allowed = await host.invoke("tailor_allow_paths", { paths: ["/"] });
    assert.equal(allowed.ok, false);
    assert.match(
      allowed.error,
      /^refusing a path outside the imported roots: \/ /,
    );
    for (const file of [
      "/etc/hostname",
      "/proc/self/environ",
      path.join(picked, "p.txt"),
    ]) {
      const read = await host.invoke("tailor_read_bytes", { path: file });
      assert.deepEqual(read, {
        ok: false,
        error: `refusing to read a path outside the imported roots: ${file}`,
      });
    }
    const scanned = await host.invoke("tailor_scan_paths", { paths: ["/etc"] });
    assert.deepEqual(scanned.value.files, []);
  });

  test("a folder picked in the native picker is readable", async () => {
    assert.equal(
      (await host.post("/sim/picker", { paths: [picked] })).ok,
      true,
    );
    const pick = await host.invoke("tailor_pick_paths", { mode: "folder" });
    assert.deepEqual(pick, { ok: true, value: [picked] });
    const read = await host.invoke("tailor_read_bytes", {
      path: path.join(picked, "p.txt"),
    });
    assert.equal(text(read), "from the picker");
  });

  test("a folder dropped on the window is readable, and the page hears of the drop", async () => {
    await host.get("/events");
    assert.deepEqual(await host.post("/sim/drop", { paths: [dropped] }), {
      ok: true,
      value: { dropped: 1 },
    });
    const { events } = await host.get("/events");
    assert.deepEqual(events, [
      {
        event: "halyx://drag-drop",
        payload: { type: "drop", paths: [dropped], position: { x: 0, y: 0 } },
      },
    ]);
    // The page's follow-up call names the dropped folder, which is a root now.
    assert.deepEqual(
      await host.invoke("tailor_allow_paths", { paths: [dropped] }),
      { ok: true, value: 1 },
    );
    const read = await host.invoke("tailor_read_bytes", {
      path: path.join(dropped, "d.txt"),
    });
    assert.equal(text(read), "from a drop");
    const refused = await host.post("/sim/drop", { paths: "not a list" });
    assert.equal(refused.ok, false);
  });

  test("a restart keeps every granted root", async () => {
    await host.stop();
    host = await startCmdhost(dataHome);
    for (const [file, contents] of [
      [path.join(picked, "p.txt"), "from the picker"],
      [path.join(dropped, "d.txt"), "from a drop"],
    ]) {
      const read = await host.invoke("tailor_read_bytes", { path: file });
      assert.equal(read.ok, true, JSON.stringify(read));
      assert.equal(text(read), contents);
    }
    const outside = await host.invoke("tailor_read_bytes", {
      path: "/etc/hostname",
    });
    assert.equal(outside.ok, false);
  });
});
