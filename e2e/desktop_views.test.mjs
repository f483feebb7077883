// The Desktop Control views in the real app on the simulated desktop: Refresh and Track in the
// side panel, the tracked editor's card in the desktop view with its snapshot, the World Model
// overlay with its 3D field and its map, and a layout choice kept across a reload.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  clickButton,
  makeQuietDataHome,
  passSplash,
  picture,
  startApp,
} from "./harness.mjs";

const EDITOR = "native_65552";
const PANEL = '[data-onboarding="desktop-control"]';

const text = (app, selector) =>
  app.execute("return document.querySelector(arguments[0])?.textContent ?? ''", [selector]);

describe("Desktop Control views", () => {
  let app;
  before(async () => {
    // The welcome card and the tour stay out of the way of the views.
    app = await startApp({ dataHome: makeQuietDataHome() });
    await passSplash(app);
  });
  after(async () => {
    await app?.stop();
  });

  test("Refresh lists the desktop's windows and Track starts a session for the editor", async () => {
    await app.waitFor(`return !!document.querySelector('${PANEL}')`, 10000);
    assert.ok(await clickButton(app, PANEL, "Refresh"));
    await app.waitFor(`return document.querySelector('${PANEL}').textContent.includes("Listed 4 window(s).")`, 10000);
    await app.execute(`document.querySelector('[data-window-id="${EDITOR}"] input[type=checkbox]').click()`);
    assert.ok(await clickButton(app, PANEL, "Track"));
    await app.waitFor(`return !!document.querySelector('[data-session-window="${EDITOR}"]')`, 10000);
    // No capture source here: the mirror picker answers with its error, which replaces the hint.
    await app.waitFor(`return !!document.querySelector('${PANEL} p.text-red-400')`, 10000);
    assert.ok(!(await text(app, PANEL)).includes("Mirror opens automatically"));
    await picture(app, "desktop-views-tracked");
  });

  test("the desktop view shows the editor's card with its snapshot", async () => {
    await app.waitFor(`return !!document.querySelector('[data-card-window="${EDITOR}"] img[data-snapshot-for]')`, 15000);
    const size = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const image = document.querySelector('[data-card-window="${EDITOR}"] img[data-snapshot-for]');
       const check = () => image.naturalWidth ? done([image.naturalWidth, image.naturalHeight]) : setTimeout(check, 50);
       check();`,
    );
    assert.ok(size[0] > 100 && size[1] > 50, `snapshot ${size}`);
    assert.match(await text(app, `[data-card-window="${EDITOR}"]`), /Untitled - Editor.*TRACKED/);
  });

  test("the header button opens the Halyx World Model with its 3D field and its map", async () => {
    await app.execute(`document.querySelector('button[title="World Model library"]').click()`);
    await app.waitFor(`return !!document.querySelector('[role=dialog][aria-label="Halyx World Model"]')`, 10000);
    await app.waitFor(`return !!document.querySelector('[data-world-canvas] canvas')`, 20000);
    const counts = await text(app, '[data-count="location"]');
    assert.match(counts, /Locations: [1-9]/);
    assert.ok(await clickButton(app, '[aria-label="World nodes"]', "Untitled - Editor"));
    assert.match(await text(app, '[aria-label="Selected vector"]'), /editor\.exe\|untitled - editor/);
    await picture(app, "desktop-views-world-3d");
    assert.ok(await clickButton(app, '[data-onboarding="world-model-modal"]', "map"));
    await app.waitFor(`return document.querySelectorAll('svg[aria-label="World map"] [data-node-id]').length > 0`, 10000);
    await picture(app, "desktop-views-world-map");
    await app.execute(`document.querySelector('[role=dialog] button[aria-label=Close]').click()`);
  });

  test("a layout change is kept across a reload", async () => {
    assert.ok(await clickButton(app, '[aria-label="Desktop view"]', "Grid"));
    await app.execute("setTimeout(() => location.reload(), 0)");
    await app.waitFor("return document.readyState === 'complete' && !document.querySelector('[data-card-window]')", 10000).catch(() => undefined);
    await passSplash(app);
    await app.waitFor(
      `return document.querySelector('[aria-label="Desktop view"] button[aria-pressed=true]')?.textContent === "Grid"`,
      15000,
    );
    await picture(app, "desktop-views-grid-after-reload");
  });
});
