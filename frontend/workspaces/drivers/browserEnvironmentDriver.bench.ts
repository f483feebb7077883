// Benchmark, not a test: 100 "type" steps through the browser driver (each opens its own page
// session, as every workspace action does) against 100 Input.insertText calls on one open
// CdpPageSession, on the same page of one real workspace Chromium, alternating blocks of 10 so a
// change of the machine's load hits both alike. Goal: the driver within 4× of the open session.
//   cd frontend && npx vitest bench --run workspaces/drivers/browserEnvironmentDriver.bench.ts
// Prints both times and their ratio (driver / session) to stderr.

import { USER } from "../../desktop/dispatchGate";
import { bench, describe } from "vitest";
import { testCdpBrowserService } from "../../testing/chromiumFixture";
import { chromiumWorkspaceService } from "../../testing/chromiumWorkspaceService";
import { startCmdhost } from "../../testing/cmdhostDoor";
import { MemoryStorage } from "../../testing/fakeNative";

const STEPS = 100;
const BLOCK = 10;
const WARM_UP = 10;

async function timed(run: () => Promise<boolean>, count: number): Promise<number> {
  const start = performance.now();
  for (let i = 0; i < count; i++) if (!(await run())) throw new Error("a type step failed");
  return performance.now() - start;
}

async function compare(): Promise<void> {
  const door = await startCmdhost({ env: { HALYX_TEST_BROWSER_NO_SANDBOX: "1" } });
  const uninstall = door.install();
  const cdp = testCdpBrowserService();
  const service = chromiumWorkspaceService({ storage: new MemoryStorage(), cdp });
  let environmentId = "";
  try {
    environmentId = (await service.create({ name: "Bench" })).environmentId;
    const started = await service.start(environmentId);
    const [surface] = started.surfaces;
    const driver = service.driverFor(service.require(environmentId));
    const [page] = await cdp.listPageTargets(started.cdpPort!);
    const session = await cdp.connect(page);
    if (!session) throw new Error("no page session on the workspace page");
    await session.evaluate(
      "document.body.innerHTML = '<textarea id=t autofocus></textarea>'; document.getElementById('t').focus(); 1",
    );
    const viaDriver = async () =>
      ((await driver.execute(surface, "type", { text: "x" }, USER)) as { success?: boolean }).success === true;
    const viaSession = () => session.insertText("x");
    await timed(viaDriver, WARM_UP);
    await timed(viaSession, WARM_UP);
    const times = { driver: 0, session: 0 };
    for (let done = 0, block = 0; done < STEPS; done += BLOCK, block++) {
      if (block % 2 === 0) {
        times.driver += await timed(viaDriver, BLOCK);
        times.session += await timed(viaSession, BLOCK);
      } else {
        times.session += await timed(viaSession, BLOCK);
        times.driver += await timed(viaDriver, BLOCK);
      }
    }
    const typed = await session.evaluate("document.getElementById('t').value.length");
    session.close();
    if (typed !== 2 * (STEPS + WARM_UP)) throw new Error(`the page holds ${String(typed)} characters`);
    process.stderr.write(
      `browser driver ${times.driver.toFixed(1)} ms, open CdpPageSession ${times.session.toFixed(1)} ms for ${STEPS} type steps; ratio ${(times.driver / times.session).toFixed(3)} (goal ≤ 4)\n`,
    );
  } finally {
    if (environmentId) await service.delete(environmentId).catch(() => undefined);
    uninstall();
    await door.stop();
  }
}

describe("workspace type steps", () => {
  bench("browser driver type against insertText on one open page session", compare, {
    iterations: 1,
    time: 0,
    warmupIterations: 0,
  });
});
