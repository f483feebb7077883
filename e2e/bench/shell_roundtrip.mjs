// Benchmark, not a test: page → native → page round trips in the running app under Xvfb.
//   xvfb-run -a node e2e/bench/shell_roundtrip.mjs
// Prints the median of sequential no-op calls, the time for 1000 calls in flight at once (each
// reply checked against its own caller), and spawn → the page's first native answer.

import { startApp } from "../harness.mjs";

const spawnedAt = Date.now();
const app = await startApp();
try {
  const firstAnswer = await app
    .waitFor(
      "const m = performance.getEntriesByName('halyx:first-native-answer')[0]; return m ? performance.timeOrigin + m.startTime : 0",
      20000,
    )
    .catch(() => null);
  const sequential = await app.executeAsync(`
    const done = arguments[0];
    (async () => {
      const door = window.__HALYX_INTERNALS__;
      for (let i = 0; i < 50; i++) await door.invoke('plugin:app|version');
      // The page's clock is coarse, so each sample is the mean of a batch of 50 calls.
      const samples = [];
      for (let batch = 0; batch < 21; batch++) {
        const t = performance.now();
        for (let i = 0; i < 50; i++) await door.invoke('plugin:app|version');
        samples.push((performance.now() - t) / 50);
      }
      samples.sort((a, b) => a - b);
      done(samples[samples.length >> 1]);
    })().catch((e) => done(String(e)));`);
  const burst = await app.executeAsync(`
    const done = arguments[0];
    (async () => {
      const door = window.__HALYX_INTERNALS__;
      await Promise.all(Array.from({ length: 200 }, () => door.invoke('plugin:app|version')));
      const t = performance.now();
      const replies = await Promise.all(Array.from({ length: 1000 }, (_, i) => door.invoke('plugin:path|basename', { path: '/calls/' + i })));
      const elapsed = performance.now() - t;
      const wrong = replies.filter((r, i) => r !== String(i)).length;
      done({ elapsed, wrong });
    })().catch((e) => done(String(e)));`);
  console.log(`round trip median: ${sequential.toFixed(3)} ms`);
  console.log(
    `1000 in flight: ${burst.elapsed.toFixed(1)} ms, replies to the wrong caller: ${burst.wrong}`,
  );
  console.log(
    firstAnswer
      ? `spawn to first native answer: ${(firstAnswer - spawnedAt).toFixed(0)} ms`
      : "spawn to first native answer: no mark on this page",
  );
} finally {
  await app.stop();
}
