// Benchmark, not a test: what the page adds to an agent's call. 200 "state.get" calls through the
// real app (native listener → page → gateway → native answer) against GET "/v1/health" of the same
// listener, which the native side answers alone; interleaved one by one in the same run so that
// both see the same machine load. Then 16 calls at once of each, in rounds, by the time the last
// answer of a round arrives.
//
//   xvfb-run -a node e2e/bench/agent_bridge_rpc.mjs [out.json]

import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import {
  APP_DIR,
  eventually,
  makeDataHome,
  passSplash,
  startApp,
} from "../harness.mjs";

const CALLS = 200;
const BURST = 16;
const ROUNDS = 20;

function enabledHome() {
  const dataHome = makeDataHome();
  const appDir = path.join(dataHome, APP_DIR);
  mkdirSync(appDir, { recursive: true, mode: 0o700 });
  writeFileSync(
    path.join(appDir, "settings.json"),
    JSON.stringify({
      corvanthe_halyx_settings: { agentBridge: { enabled: true } },
    }),
  );
  writeFileSync(
    path.join(appDir, "onboarding.json"),
    JSON.stringify({
      corvanthe_halyx_onboarding_v1: { enabled: false, welcomeSeen: true },
    }),
  );
  return dataHome;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const dataHome = enabledHome();
const discoveryPath = path.join(dataHome, APP_DIR, "bridge", "bridge.json");
const app = await startApp({ dataHome });
try {
  await passSplash(app);
  await eventually(
    () => existsSync(discoveryPath),
    15000,
    "the discovery file",
  );
  const { url, token } = JSON.parse(readFileSync(discoveryPath, "utf8"));
  const body = JSON.stringify({
    jsonrpc: "2.0",
    id: 1,
    method: "state.get",
    agent: { name: "bench" },
  });
  const rpc = async () => {
    const response = await fetch(`${url}/v1/rpc`, {
      method: "POST",
      headers: {
        authorization: `Bearer ${token}`,
        "content-type": "application/json",
      },
      body,
    });
    const answer = await response.json();
    if (!answer.result)
      throw new Error(`state.get failed: ${JSON.stringify(answer)}`);
  };
  const health = async () => {
    const response = await fetch(`${url}/v1/health`);
    await response.text();
    if (response.status !== 200)
      throw new Error(`health answered ${response.status}`);
  };
  const timed = async (call) => {
    const start = performance.now();
    await call();
    return performance.now() - start;
  };

  // Warm both roads (connections, the page's first compile of the handlers).
  for (let i = 0; i < 10; i += 1) await Promise.all([rpc(), health()]);
  const ours = [];
  const reference = [];
  for (let i = 0; i < CALLS; i += 1) {
    ours.push(await timed(rpc));
    reference.push(await timed(health));
  }
  const burstOurs = [];
  const burstReference = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    burstOurs.push(
      await timed(() => Promise.all(Array.from({ length: BURST }, rpc))),
    );
    burstReference.push(
      await timed(() => Promise.all(Array.from({ length: BURST }, health))),
    );
  }
  const row = (measure, a, b) => ({
    measure,
    unit: "ms",
    goal: "≤ 3",
    ours: median(a),
    reference: median(b),
    ratio: median(a) / Math.max(median(b), 1e-9),
  });
  const rows = [
    row(
      `agent bridge: ${CALLS} state.get vs GET /v1/health, p50`,
      ours,
      reference,
    ),
    row(
      `agent bridge: ${BURST} state.get at once vs ${BURST} health, median of ${ROUNDS}`,
      burstOurs,
      burstReference,
    ),
  ];
  const out = process.argv[2];
  if (out) writeFileSync(out, JSON.stringify({ rows }, null, 2));
  else console.log(JSON.stringify(rows, null, 2));
} finally {
  await app.stop();
}
