// Benchmark, not a test: 1000 sequential Runtime.evaluate round trips through CdpPageSession
// against 1000 over a bare `ws` socket to the same page of a real Chromium, in the same run,
// alternating blocks of 50 so a change of the machine's load hits both alike.
//   cd frontend && npx vitest bench --run workspaces/cdpSession.bench.ts
// Prints the ratio of the mean times (session / bare socket) to stderr.

import { WebSocket } from "ws";
import { bench, describe } from "vitest";
import { PAGE_ORIGIN } from "../testing/cdpPeer";
import { launchWorkspaceBrowser, stopBrowser, testCdpBrowserService } from "../testing/chromiumFixture";
import { startCmdhost } from "../testing/cmdhostDoor";
import type { CdpPageSession } from "./cdpPageSession";

const ROUND_TRIPS = 1000;
const BLOCK = 50;

function bareEvaluator(socket: WebSocket): () => Promise<unknown> {
  let nextId = 0;
  return () => {
    const id = ++nextId;
    return new Promise((resolve) => {
      const onMessage = (data: unknown) => {
        const message = JSON.parse(String(data)) as { id?: number; result?: { result?: { value?: unknown } } };
        if (message.id !== id) return;
        socket.off("message", onMessage);
        resolve(message.result?.result?.value);
      };
      socket.on("message", onMessage);
      socket.send(
        JSON.stringify({
          id,
          method: "Runtime.evaluate",
          params: { expression: "1 + 1", returnByValue: true, awaitPromise: false },
        }),
      );
    });
  };
}

async function timed(run: () => Promise<unknown>, count: number): Promise<number> {
  const start = performance.now();
  for (let i = 0; i < count; i++) if ((await run()) !== 2) throw new Error("wrong answer");
  return performance.now() - start;
}

async function compare(): Promise<void> {
  const door = await startCmdhost({ env: { HALYX_TEST_BROWSER_NO_SANDBOX: "1" } });
  const uninstall = door.install();
  let pid = 0;
  let session: CdpPageSession | null = null;
  let socket: WebSocket | null = null;
  try {
    const cdp = testCdpBrowserService();
    const browser = await launchWorkspaceBrowser(cdp, "env_cdp_bench");
    pid = browser.pid;
    const [page] = await cdp.listPageTargets(browser.port);
    session = await cdp.connect(page);
    const open = new WebSocket(page.webSocketDebuggerUrl!, { origin: PAGE_ORIGIN });
    socket = open;
    await new Promise((resolve) => open.once("open", resolve));
    const viaSession = () => session!.evaluate("1 + 1");
    const viaBare = bareEvaluator(open);
    await timed(viaSession, 200);
    await timed(viaBare, 200);
    const times = { session: 0, bare: 0 };
    // Which side goes first alternates too: the page may answer a burst's first calls slower.
    for (let done = 0, block = 0; done < ROUND_TRIPS; done += BLOCK, block++) {
      if (block % 2 === 0) {
        times.session += await timed(viaSession, BLOCK);
        times.bare += await timed(viaBare, BLOCK);
      } else {
        times.bare += await timed(viaBare, BLOCK);
        times.session += await timed(viaSession, BLOCK);
      }
    }
    process.stderr.write(
      `CdpPageSession ${times.session.toFixed(1)} ms, bare ws ${times.bare.toFixed(1)} ms for ${ROUND_TRIPS} round trips; ratio ${(times.session / times.bare).toFixed(3)}\n`,
    );
  } finally {
    session?.close();
    socket?.close();
    if (pid) await stopBrowser(pid);
    uninstall();
    await door.stop();
  }
}

describe("DevTools evaluate round trips", () => {
  bench("CdpPageSession against a bare ws socket", compare, { iterations: 1, time: 0, warmupIterations: 0 });
});
