// Benchmark, not a test: reading a QR from a 4032×3024 screenshot in the running app.
//   xvfb-run -a node e2e/bench/qr_decode.mjs
// Times the QR-image input of Quick Connect (decodeQrFromImage: the file decoded to at most 1600
// pixels, read back from a canvas, jsQR) until its line shows, against jsQR alone on the
// screenshot's unscaled pixels, in one run, and prints the medians, their ratio and each step's share.

import { createRequire } from "node:module";
import path from "node:path";
import { passSplash, repoRoot, startApp, startTour } from "../harness.mjs";

const requireFrontend = createRequire(
  path.join(repoRoot, "frontend", "package.json"),
);
const QRCode = requireFrontend("qrcode");
const { PNG } = requireFrontend("pngjs");

// A grey "screenshot" with a QR code of 12-pixel modules near its middle.
function screenshot() {
  const width = 4032;
  const height = 3024;
  const png = new PNG({ width, height });
  png.data.fill(200);
  const code = QRCode.create("a QR code that is not a connect link", {
    errorCorrectionLevel: "M",
  });
  const size = code.modules.size;
  const scale = 12;
  const left = 1800;
  const top = 1200;
  for (let y = -4; y < size + 4; y++)
    for (let x = -4; x < size + 4; x++) {
      const dark =
        x >= 0 &&
        y >= 0 &&
        x < size &&
        y < size &&
        code.modules.get(y, x) === 1;
      for (let dy = 0; dy < scale; dy++)
        for (let dx = 0; dx < scale; dx++) {
          const at =
            ((top + y * scale + dy) * width + left + x * scale + dx) * 4;
          png.data[at] = png.data[at + 1] = png.data[at + 2] = dark ? 0 : 255;
          png.data[at + 3] = 255;
        }
    }
  return PNG.sync.write(png).toString("base64");
}

const app = await startApp();
try {
  await passSplash(app);
  await startTour(app);
  await app.execute("document.querySelector('#open-settings').click()");
  await app.waitFor(
    "return !!document.querySelector('#quick-connect-qr-file')",
    5000,
  );
  // Each call stays well inside the driver's 30 s script timeout on a loaded machine: one to set up,
  // then one per round.
  const inPage = async (body, args = []) => {
    const answer = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async () => { ${body} })().catch((e) => done('failed: ' + String(e) + ' ' + (e && e.message)));`,
      args,
    );
    if (typeof answer === "string") throw new Error(answer);
    return answer;
  };
  await inPage(
    `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     const file = new File([bytes], 'screen.png', { type: 'image/png' });
     const input = document.querySelector('#quick-connect-qr-file');
     const message = () => document.querySelector('#quick-connect-message')?.textContent ?? '';
     const viaApp = async () => {
       const transfer = new DataTransfer();
       transfer.items.add(file);
       input.files = transfer.files;
       const t = performance.now();
       input.dispatchEvent(new Event('change', { bubbles: true }));
       while (!message().startsWith('That QR code is not')) await new Promise((r) => setTimeout(r, 1));
       const elapsed = performance.now() - t;
       // Back to an empty line, so the next round waits for its own answer.
       document.querySelector('#quick-connect-message').textContent = '';
       return elapsed;
     };
     await viaApp(); // loads the decoder chunk
     // jsQR itself, from the app's own chunk; the chunk's name is in the entry script, which
     // imports it on first use.
     const entry = await (await fetch(document.querySelector('script[type=module]').src)).text();
     const url = new URL('/assets/' + entry.match(/jsQR-[\\w-]+\\.js/)[0], location.href).href;
     const module = await import(url);
     const jsQR = module.default ?? Object.values(module).find((v) => typeof v === 'function');
     const bitmap = await createImageBitmap(file);
     const canvas = document.createElement('canvas');
     canvas.width = bitmap.width;
     canvas.height = bitmap.height;
     canvas.getContext('2d').drawImage(bitmap, 0, 0);
     const pixels = canvas.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height);
     bitmap.close();
     window.__qrBench = { file, viaApp, jsQR, pixels };
     done(true);`,
    [screenshot()],
  );
  const rounds = [];
  for (let i = 0; i < 5; i++)
    rounds.push(
      await inPage(
        `const { file, viaApp, jsQR, pixels } = window.__qrBench;
         const app = await viaApp();
         let t = performance.now();
         const found = jsQR(pixels.data, pixels.width, pixels.height, { inversionAttempts: 'attemptBoth' }) !== null;
         const raw = performance.now() - t;
         // The app's steps one by one: the decode straight to 1600 wide (the floor any reading of
         // this file pays), drawing and reading that bitmap back, and jsQR at that size.
         t = performance.now();
         const small = await createImageBitmap(file, { resizeWidth: 1600, resizeQuality: 'pixelated' });
         const decode = performance.now() - t;
         t = performance.now();
         const canvas = document.createElement('canvas');
         canvas.width = small.width;
         canvas.height = small.height;
         const context = canvas.getContext('2d', { willReadFrequently: true });
         context.imageSmoothingEnabled = false;
         context.drawImage(small, 0, 0);
         const read = context.getImageData(0, 0, small.width, small.height);
         const draw = performance.now() - t;
         small.close();
         t = performance.now();
         const smallFound = jsQR(read.data, read.width, read.height, { inversionAttempts: 'attemptBoth' }) !== null;
         const scan = performance.now() - t;
         done({ app, raw, found, decode, draw, scan, smallFound });`,
      ),
    );
  for (const round of rounds) round.ratio = round.app / round.raw;
  const median = (key) =>
    rounds.map((round) => round[key]).sort((a, b) => a - b)[rounds.length >> 1];
  const result = {
    app: median("app"),
    raw: median("raw"),
    ratio: median("ratio"),
    found: rounds.every((round) => round.found),
    smallFound: rounds.every((round) => round.smallFound),
  };
  const part = (key) =>
    `${median(key).toFixed(0)} ms (${(median(key) / result.raw).toFixed(2)}×)`;
  console.log(
    `4032×3024 screenshot: decodeQrFromImage ${result.app.toFixed(0)} ms, jsQR on unscaled pixels ${result.raw.toFixed(0)} ms (found: ${result.found}), ratio ${(result.app / result.raw).toFixed(2)}× (median of the rounds' ratios ${result.ratio.toFixed(2)}×); parts, against jsQR on unscaled pixels: decode to 1600 ${part("decode")}, draw and read back ${part("draw")}, jsQR at 1600 ${part("scan")} (found: ${result.smallFound})`,
  );
} finally {
  await app.stop();
}
