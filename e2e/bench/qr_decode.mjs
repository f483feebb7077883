// Benchmark, not a test: reading a QR from a 4032×3024 screenshot in the running app.
//   xvfb-run -a node e2e/bench/qr_decode.mjs
// Times the QR-image input of Quick Connect (decodeQrFromImage: bitmap, a canvas of at most 1600
// pixels, jsQR) until its line shows, against jsQR alone on the screenshot's unscaled pixels, in one
// run, and prints the medians and their ratio.

import { createRequire } from "node:module";
import path from "node:path";
import { repoRoot, startApp } from "../harness.mjs";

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
  await app.waitFor(
    "return !!document.querySelector('[aria-label^=\"Loading screen\"]')",
    20000,
  );
  await app.execute(
    "document.querySelector('[aria-label^=\"Loading screen\"]').click()",
  );
  await app.waitFor(
    "return !!document.querySelector('#onboarding-welcome')",
    10000,
  );
  await app.execute(
    "[...document.querySelectorAll('#onboarding-welcome button')].find((b) => b.textContent === 'Show me around').click()",
  );
  await app.execute("document.querySelector('#open-settings').click()");
  await app.waitFor(
    "return !!document.querySelector('#quick-connect-qr-file')",
    5000,
  );
  const result = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     (async () => {
       const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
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
       // jsQR itself, from the app's own chunk, on the unscaled pixels.
       await viaApp(); // loads the decoder chunk
       // The chunk's name is in the entry script, which imports it on first use.
       const entry = await (await fetch(document.querySelector('script[type=module]').src)).text();
       const url = new URL('/assets/' + entry.match(/jsQR-[\\w-]+\\.js/)[0], location.href).href;
       const module = await import(url);
       const jsQR = module.default ?? Object.values(module).find((v) => typeof v === 'function');
       let t0 = performance.now();
       const bitmap = await createImageBitmap(file);
       const bitmapMs = performance.now() - t0;
       t0 = performance.now();
       const small = document.createElement('canvas'); small.width = 1600; small.height = 1200;
       const sc = small.getContext('2d', { willReadFrequently: true }); sc.imageSmoothingEnabled = false; sc.drawImage(bitmap, 0, 0, 1600, 1200);
       const sp = sc.getImageData(0, 0, 1600, 1200);
       const drawMs = performance.now() - t0;
       t0 = performance.now();
       const smallFound = jsQR(sp.data, 1600, 1200, { inversionAttempts: 'attemptBoth' }) !== null;
       const smallMs = performance.now() - t0;
       const canvas = document.createElement('canvas');
       canvas.width = bitmap.width;
       canvas.height = bitmap.height;
       const context = canvas.getContext('2d');
       context.drawImage(bitmap, 0, 0);
       const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height);
       const app = [];
       const raw = [];
       let found = true;
       for (let i = 0; i < 5; i++) {
         app.push(await viaApp());
         const t = performance.now();
         found = found && jsQR(pixels.data, pixels.width, pixels.height, { inversionAttempts: 'attemptBoth' }) !== null;
         raw.push(performance.now() - t);
       }
       const median = (list) => list.sort((a, b) => a - b)[list.length >> 1];
       done({ app: median(app), raw: median(raw), found, bitmapMs, drawMs, smallMs, smallFound });
     })().catch((e) => done('failed: ' + String(e) + ' ' + (e && e.message)));`,
    [screenshot()],
    240000,
  );
  if (typeof result === "string") throw new Error(result);
  console.log(
    `4032×3024 screenshot: decodeQrFromImage ${result.app.toFixed(0)} ms, jsQR on unscaled pixels ${result.raw.toFixed(0)} ms (found: ${result.found}), ratio ${(result.app / result.raw).toFixed(2)}×; parts: bitmap ${result.bitmapMs?.toFixed(0)} ms, scaled draw ${result.drawMs?.toFixed(0)} ms, jsQR at 1600 ${result.smallMs?.toFixed(0)} ms (found: ${result.smallFound})`,
  );
} finally {
  await app.stop();
}
