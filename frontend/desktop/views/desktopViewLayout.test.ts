import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import {
  CARD_GAP,
  DESKTOP_VIEW_MODE_KEY,
  GRID_CARD_WIDTH,
  STACK_OFFSET,
  layoutCards,
  loadDesktopViewMode,
  saveDesktopViewMode,
} from "./desktopViewLayout";

const area = { width: 1000, height: 600 };

describe("desktop view layouts", () => {
  it.each([
    ["35 % of the window", { width: 1200, height: 800 }, 420, 280],
    ["clamped to the minimum", { width: 400, height: 300 }, 280, 160],
    ["clamped to the maximum", { width: 2560, height: 1440 }, 520, 340],
  ])("z-index stacks cards at %s, each 18 px further", (_name, windowSize, width, height) => {
    const places = layoutCards("z-index", 3, area, windowSize);
    expect(places.map((p) => [p.x, p.y, p.width, p.height])).toEqual([
      [0, 0, width, height],
      [STACK_OFFSET, STACK_OFFSET, width, height],
      [2 * STACK_OFFSET, 2 * STACK_OFFSET, width, height],
    ]);
    expect(places[0].z).toBeGreaterThan(places[1].z);
  });

  it("the stack measures the page window, not the view's area", () => {
    const small = layoutCards("z-index", 1, { width: 100, height: 100 }, { width: 1200, height: 800 });
    expect(small[0]).toMatchObject({ width: 420, height: 280 });
  });

  it("focus shows the front card at 72 % × 76 % and the rest as tiles in two columns at its right", () => {
    const [front, ...tiles] = layoutCards("focus", 6, area, area);
    expect(front).toMatchObject({ x: 0, y: 0, width: 720, height: 456 });
    expect(new Set(tiles.map((t) => t.x)).size).toBe(2);
    for (const tile of tiles) {
      expect(tile.x).toBeGreaterThanOrEqual(front.width);
      expect(tile.x + tile.width).toBeLessThanOrEqual(area.width);
      expect(tile.width).toBeLessThan(front.width);
    }
    expect(tiles.map((t) => t.y)).toEqual([tiles[0].y, tiles[0].y, tiles[2].y, tiles[2].y, tiles[4].y]);
    expect(layoutCards("focus", 0, area, area)).toEqual([]);
  });

  it.each([
    ["a square grid", 4, { width: 1000, height: 600 }, 2, (1000 - CARD_GAP) / 2],
    ["cards no narrower than 220", 9, { width: 500, height: 600 }, 3, 220],
    ["cards no wider than 560", 1, { width: 2000, height: 600 }, 1, 560],
    ["three columns for five cards", 5, { width: 1000, height: 600 }, 3, (1000 - 2 * CARD_GAP) / 3],
  ])("spread uses %s", (_name, count, size, columns, width) => {
    const places = layoutCards("spread", count, size, size);
    expect(new Set(places.map((p) => p.x)).size).toBe(columns);
    expect(places[0].width).toBeCloseTo(width);
  });

  it.each([
    [1000, 3],
    [260, 1],
    [100, 1],
    [2 * GRID_CARD_WIDTH + CARD_GAP, 2],
    [2 * GRID_CARD_WIDTH + CARD_GAP - 1, 1],
  ])("grid fits as many 260-pixel cards as a %i-pixel area holds (%i)", (width, columns) => {
    const places = layoutCards("grid", 6, { width, height: 600 }, area);
    expect(new Set(places.map((p) => p.x)).size).toBe(columns);
    expect(places.every((p) => p.width === GRID_CARD_WIDTH)).toBe(true);
  });
});

describe("the stored layout mode", () => {
  it.each([
    [null, "z-index"],
    ["grid", "grid"],
    ["focus", "focus"],
    ["spread", "spread"],
    ["mosaic", "z-index"],
    ["", "z-index"],
  ])("%j loads as %s", (stored, mode) => {
    const storage = new MemoryStorage();
    if (stored !== null) storage.setItem(DESKTOP_VIEW_MODE_KEY, stored);
    expect(loadDesktopViewMode(storage)).toBe(mode);
  });

  it("a saved mode survives a reload", () => {
    const storage = new MemoryStorage();
    saveDesktopViewMode(storage, "spread");
    expect(loadDesktopViewMode(storage)).toBe("spread");
    expect(loadDesktopViewMode(undefined)).toBe("z-index");
  });
});
