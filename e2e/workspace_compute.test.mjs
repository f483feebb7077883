// Compute workspaces in the real page: the compute runner's chunk that the build manifest names,
// loaded from the embedded assets, runs code in its bundled module worker (the QuickJS engine
// admitted by the page policy's 'wasm-unsafe-eval', nothing else), keeps the state in the page's
// IndexedDB, and stops a run that never ends at the page's time limit, counted from the run's start.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { after, describe, it } from "node:test";
import {
  appBinary,
  assetManifestPath,
  embeddedAssetsTablePath,
  startApp,
} from "./harness.mjs";

const FRAME_READY =
  "return document.querySelectorAll('[role=tab]').length === 6";
const RUNNER_SOURCE = "workspaces/drivers/webComputeRunner.ts";

const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

/** The worker scripts the runner's chunk starts, and the engine the sandbox worker loads. */
function runnerFiles(manifest) {
  const entry = manifest[RUNNER_SOURCE];
  const sandbox = entry.assets.find((file) =>
    /webComputeSandbox\.worker-.*\.js$/.test(file),
  );
  const echo = entry.assets.find((file) =>
    /webComputeEcho\.worker-.*\.js$/.test(file),
  );
  const worker = Object.values(manifest).find(
    (chunk) => chunk.file === sandbox,
  );
  const wasm = worker?.assets?.find((file) => file.endsWith(".wasm"));
  return { entry, sandbox, echo, wasm };
}

describe("compute runs in the page", { skip: skipAll }, () => {
  const running = [];
  after(async () => {
    for (const app of running) await app.stop();
  });

  it("names the runner's chunk, its workers and the engine in the build, all embedded", () => {
    const manifest = JSON.parse(readFileSync(assetManifestPath, "utf8"));
    const { entry, sandbox, echo, wasm } = runnerFiles(manifest);
    assert.ok(entry?.isDynamicEntry, "the runner is a chunk of its own");
    assert.ok(
      sandbox && echo && wasm,
      "the sandbox worker, the echo worker and the engine are assets",
    );
    const table = readFileSync(embeddedAssetsTablePath, "utf8");
    for (const file of [entry.file, sandbox, echo, wasm])
      assert.ok(table.includes(`"/${file}"`), `${file} is embedded`);
  });

  it("runs code in the bundled worker, keeps state and stops a run at its limit", async (t) => {
    const manifest = JSON.parse(readFileSync(assetManifestPath, "utf8"));
    const { entry, sandbox } = runnerFiles(manifest);
    const app = await startApp();
    running.push(app);
    await app.waitFor(FRAME_READY, 20000);
    const result = await app.executeAsync(
      `const [chunk, done] = arguments;
       const workers = [];
       const PageWorker = window.Worker;
       window.Worker = class extends PageWorker {
         constructor(url, options) {
           super(url, options);
           const seen = { url: String(url), type: options?.type, errors: 0 };
           workers.push(seen);
           this.addEventListener("error", () => (seen.errors += 1));
         }
       };
       import(chunk)
         .then(async (compute) => {
           const runner = compute.pageComputeRunner();
           const run = (code, timeoutMs) => runner.runCode("env_e2e", code, timeoutMs);
           const echo = await new Promise((resolve) => {
             const worker = compute.echoWorker();
             worker.onmessage = (event) => resolve(event.data);
             worker.onerror = () => resolve("error");
             worker.postMessage("ping");
             setTimeout(() => resolve("silent"), 1500);
           });
           const probe = await compute.probePageCompute();
           const logged = await run('console.log("a"); return 2;');
           const fetchType = await run("return typeof fetch");
           const looping = await run("state.count = 99; for (;;) {}", 300);
           const first = await run("state.count = (state.count ?? 0) + 1; return state.count");
           const second = await run("state.count += 1; return state.count");
           const recursion = await run("function f() { return f() + 1 } return f()");
           const fill = await run('state.big = "x".repeat(70 * 1024 * 1024)');
           const waiting = await run("await new Promise(() => {})", 300);
           done({ echo, probe, logged, fetchType, looping, first, second, recursion, fill, waiting, workers });
         })
         .catch((error) => done({ failed: String(error) }));`,
      [`/${entry.file}`],
      60000,
    );
    assert.equal(result.failed, undefined);
    t.diagnostic(`probe: ${JSON.stringify(result.probe)}`);
    t.diagnostic(
      `elapsed: logged ${result.logged.elapsedMs}ms, looping ${result.looping.elapsedMs}ms`,
    );
    assert.equal(result.echo, "ping");
    // What the compute tier needs is there; the rest is reported with its reason.
    for (const entry of ["webWorkers", "indexedDb", "webAssembly"])
      assert.deepEqual(
        result.probe[entry],
        { available: true },
        `${entry}: ${JSON.stringify(result.probe)}`,
      );
    assert.equal(result.probe.python.available, false);
    assert.deepEqual(
      [result.logged.ok, result.logged.output],
      [true, "log: a\n→ 2"],
    );
    assert.deepEqual(
      [result.fetchType.ok, result.fetchType.output],
      [true, "→ undefined"],
    );
    assert.deepEqual(
      {
        ok: result.looping.ok,
        output: result.looping.output,
        error: result.looping.error,
        timedOut: result.looping.timedOut,
      },
      {
        ok: false,
        output: "",
        error: "run_code timed out after 300ms and was terminated",
        timedOut: true,
      },
    );
    assert.ok(
      result.looping.elapsedMs >= 300,
      `the loop ran its ${result.looping.elapsedMs}ms`,
    );
    // The timed-out run saved nothing: the count starts from the empty state.
    assert.equal(result.first.output, "→ 1");
    assert.equal(result.second.output, "→ 2");
    assert.deepEqual(
      [result.recursion.ok, result.recursion.error],
      [false, "stack overflow"],
    );
    assert.deepEqual(
      [result.fill.ok, result.fill.error],
      [false, "out of memory"],
    );
    assert.deepEqual(
      [result.waiting.error, result.waiting.timedOut],
      ["run_code timed out after 300ms and was terminated", true],
    );
    const sandboxes = result.workers.filter((worker) =>
      worker.url.endsWith(`/${sandbox}`),
    );
    assert.equal(
      sandboxes.length,
      9,
      `one worker per run and one spare loaded ahead: ${JSON.stringify(result.workers)}`,
    );
    for (const worker of sandboxes)
      assert.deepEqual([worker.type, worker.errors], ["module", 0]);
    assert.ok(
      !app.stderr().includes("Refused"),
      "nothing was refused by the page policy",
    );
    await app.screenshot("workspace_compute");
  });
});
