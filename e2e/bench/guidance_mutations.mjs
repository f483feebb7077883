// Benchmark, not a test: what the guidance layer's page watch costs in the running app.
//   xvfb-run -a node e2e/bench/guidance_mutations.mjs
// 2000 DOM mutations on a 2000-element page, with guidance on (the layer watching, a coachmark
// shown) and then off (Settings → Guidance → Show guidance), in one run; prints the medians and
// their ratio.

import { passSplash, startApp, startTour } from "../harness.mjs";

const ROUND = `
  const done = arguments[0];
  (async () => {
    let host = document.querySelector('#bench-page');
    if (!host) {
      host = document.createElement('div');
      host.id = 'bench-page';
      host.style.display = 'none';
      for (let i = 0; i < 2000; i++) { const row = document.createElement('div'); row.textContent = 'row ' + i; host.appendChild(row); }
      document.body.appendChild(host);
    }
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const samples = [];
    for (let round = 0; round < 41; round++) {
      await frame();
      const t = performance.now();
      const rows = host.children;
      for (let i = 0; i < 2000; i++) {
        const row = rows[(i * 7919) % rows.length];
        if (i % 2 === 0) row.setAttribute('data-n', String(round * 2000 + i));
        else row.textContent = 'row ' + i + ' ' + round;
      }
      // Until the frame after the one that draws the change: both runs include the page's own
      // style and layout work, which the coachmark's measuring only moves earlier.
      await frame();
      await frame();
      if (round > 0) samples.push(performance.now() - t); // the first round warms up
    }
    samples.sort((a, b) => a - b);
    done(samples[samples.length >> 1]);
  })().catch((e) => done(String(e)));`;

const app = await startApp();
try {
  await passSplash(app);
  await startTour(app);
  await app.waitFor(
    "return !!document.querySelector('#onboarding-coachmark')",
    10000,
  );
  await app.executeAsync("const done = arguments[0]; setTimeout(done, 1000);"); // let start-up settle
  const on = await app.executeAsync(ROUND);
  await app.execute("document.querySelector('#open-settings').click()");
  await app.waitFor(
    "return !!document.querySelector('[data-settings-tab=guidance]')",
    5000,
  );
  await app.execute(
    "document.querySelector('[data-settings-tab=guidance]').click()",
  );
  await app.waitFor(
    "return [...document.querySelectorAll('label')].some((l) => l.textContent.startsWith('Show guidance'))",
    5000,
  );
  await app.execute(
    "[...document.querySelectorAll('label')].find((l) => l.textContent.startsWith('Show guidance')).querySelector('input').click()",
  );
  await app.execute(
    "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Cancel').click()",
  );
  await app.waitFor(
    "return !document.querySelector('#settings-dialog') && !document.querySelector('#onboarding-coachmark')",
    5000,
  );
  const off = await app.executeAsync(ROUND);
  console.log(
    `2000 mutations, guidance on: ${on.toFixed(2)} ms, off: ${off.toFixed(2)} ms, ratio ${(on / off).toFixed(2)}×`,
  );
} finally {
  await app.stop();
}
