// The desktop view's four layouts as pure arithmetic: where each card sits and how large it is,
// and the chosen layout kept in local storage.

export const DESKTOP_VIEW_MODE_KEY = "corvanthe_halyx_desktop_view_mode_v1";

export const DESKTOP_VIEW_MODES = ["z-index", "spread", "grid", "focus"] as const;
export type DesktopViewMode = (typeof DESKTOP_VIEW_MODES)[number];

export const DESKTOP_VIEW_MODE_LABELS: Record<DesktopViewMode, string> = {
  "z-index": "Stack",
  spread: "Spread",
  grid: "Grid",
  focus: "Focus",
};

export interface Size {
  width: number;
  height: number;
}

export interface CardPlace {
  x: number;
  y: number;
  width: number;
  height: number;
  /** Higher is in front. */
  z: number;
}

/** Stacked cards take this share of the page window, within these bounds, each one step further. */
const STACK_SHARE = 0.35;
const STACK_WIDTH = { min: 280, max: 520 };
const STACK_HEIGHT = { min: 160, max: 340 };
export const STACK_OFFSET = 18;
/** The focused card's share of the area; the other cards are tiles in two columns at its right. */
const FOCUS_SHARE = { width: 0.72, height: 0.76 };
const FOCUS_COLUMNS = 2;
const SPREAD_WIDTH = { min: 220, max: 560 };
export const GRID_CARD_WIDTH = 260;
export const CARD_GAP = 12;
/** Cards other than the stacked and focused ones keep a window's shape. */
const CARD_ASPECT = 0.625;

const clamp = (value: number, range: { min: number; max: number }) => Math.min(range.max, Math.max(range.min, value));

function stack(count: number, windowSize: Size): CardPlace[] {
  const width = clamp(windowSize.width * STACK_SHARE, STACK_WIDTH);
  const height = clamp(windowSize.height * STACK_SHARE, STACK_HEIGHT);
  return Array.from({ length: count }, (_, i) => ({
    x: i * STACK_OFFSET,
    y: i * STACK_OFFSET,
    width,
    height,
    z: count - i,
  }));
}

function focus(count: number, area: Size): CardPlace[] {
  const width = area.width * FOCUS_SHARE.width;
  const height = area.height * FOCUS_SHARE.height;
  const tileWidth = Math.max(0, (area.width - width - CARD_GAP * (FOCUS_COLUMNS + 1)) / FOCUS_COLUMNS);
  const tileHeight = tileWidth * CARD_ASPECT;
  const front: CardPlace = { x: 0, y: 0, width, height, z: count };
  const tiles = Array.from({ length: Math.max(0, count - 1) }, (_, i) => ({
    x: width + CARD_GAP + (i % FOCUS_COLUMNS) * (tileWidth + CARD_GAP),
    y: Math.floor(i / FOCUS_COLUMNS) * (tileHeight + CARD_GAP),
    width: tileWidth,
    height: tileHeight,
    z: count - 1 - i,
  }));
  return count === 0 ? [] : [front, ...tiles];
}

function columns(count: number, columnCount: number, width: number): CardPlace[] {
  const height = width * CARD_ASPECT;
  return Array.from({ length: count }, (_, i) => ({
    x: (i % columnCount) * (width + CARD_GAP),
    y: Math.floor(i / columnCount) * (height + CARD_GAP),
    width,
    height,
    z: count - i,
  }));
}

function spread(count: number, area: Size): CardPlace[] {
  const columnCount = Math.max(1, Math.ceil(Math.sqrt(count)));
  const width = clamp((area.width - CARD_GAP * (columnCount - 1)) / columnCount, SPREAD_WIDTH);
  return columns(count, columnCount, width);
}

function grid(count: number, area: Size): CardPlace[] {
  const columnCount = Math.max(1, Math.floor((area.width + CARD_GAP) / (GRID_CARD_WIDTH + CARD_GAP)));
  return columns(count, columnCount, GRID_CARD_WIDTH);
}

/**
 * The places of `count` cards, front card first. `area` is the view's own size; `windowSize` the
 * page window's inner size, which the stacked cards are measured against.
 */
export function layoutCards(mode: DesktopViewMode, count: number, area: Size, windowSize: Size): CardPlace[] {
  const layouts: Record<DesktopViewMode, () => CardPlace[]> = {
    "z-index": () => stack(count, windowSize),
    focus: () => focus(count, area),
    spread: () => spread(count, area),
    grid: () => grid(count, area),
  };
  return layouts[mode]();
}

const isMode = (value: unknown): value is DesktopViewMode =>
  typeof value === "string" && (DESKTOP_VIEW_MODES as readonly string[]).includes(value);

export function loadDesktopViewMode(storage: Storage | undefined): DesktopViewMode {
  try {
    const stored = storage?.getItem(DESKTOP_VIEW_MODE_KEY);
    return isMode(stored) ? stored : "z-index";
  } catch {
    return "z-index";
  }
}

export function saveDesktopViewMode(storage: Storage | undefined, mode: DesktopViewMode): void {
  try {
    storage?.setItem(DESKTOP_VIEW_MODE_KEY, mode);
  } catch {
    // A refused storage keeps the mode for this page only.
  }
}
