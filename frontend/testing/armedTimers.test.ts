import { spawnSync } from "node:child_process";
import { describe, expect, it } from "vitest";

describe("the run's set-up", () => {
  it("fails a test that ends with a real timer armed, and only that test", () => {
    // The fixture runs under the project's own set-up, in a run of its own, so its failure is its run's.
    const run = spawnSync("npx", ["vitest", "run", "--config", "testing/leftTimerFixture/vitest.config.ts"], {
      encoding: "utf8",
      env: { ...process.env, NO_COLOR: "1", FORCE_COLOR: "0", CI: "1" },
      timeout: 120_000,
    });
    const output = run.stdout + run.stderr;
    expect(run.status, output).toBe(1);
    expect(output).toContain("This test left 1 real timer(s) armed");
    expect(output).toMatch(/setTimeout 60000 ms, armed at .*leavesTimer\.fixture\.ts/);
    expect(output).toMatch(/1 failed.*1 passed/);
    expect(output).not.toContain("Unhandled");
  }, 120_000);
});
