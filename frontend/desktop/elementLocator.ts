// Where on the screen an element is: UI Automation by a recorded anchor or by visible text, vision
// on the window's picture as the last resort, and the point a click step means.

import type { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { type Params, type TextTarget, extractTextTarget } from "./actionParams";
import type { DesktopDoor } from "./desktopDoor";
import type { TrackedWindow } from "./windowRegistry";

export interface ElementMatch {
  screenX: number;
  screenY: number;
  method: string;
  matchedName: string | null;
}

export interface VisionLocator {
  locate(windowId: string, text: string): Promise<{ screenX: number; screenY: number; confidence: number } | null>;
}

/** The methods whose hits and misses the world model learns from. */
const RECORDED_ANCHOR_METHODS = new Set(["uia_automation_id", "uia_name_type", "uia_path"]);

export interface ElementLocatorDeps {
  door: DesktopDoor;
  world: Pick<DesktopWorldModelService, "findLocationByLastNativeWindowId" | "recordResolutionOutcome">;
  settings: () => { automation: { visionClick: boolean } };
  vision?: VisionLocator;
  /** The native handle of a window id, listed or not. */
  handleOf(windowId: string): number | null;
}

/** A click for someone else whose element was not found, or that names no element or point at all. */
export const ELEMENT_NOT_FOUND = "element_not_found: the step's element was not found; nothing clicked";

export type ClickPoint =
  { point: { x: number; y: number }; method: string | null } | { error: string; resolution: boolean };

export class ElementLocator {
  constructor(private readonly deps: ElementLocatorDeps) {}

  async resolveElementAnchor(hwnd: number, anchor: Params): Promise<ElementMatch | null> {
    return this.matchOf("resolve_ui_element", { hwnd, locator: anchor }, "uia_automation_id");
  }

  async findElementByText(hwnd: number, target: TextTarget): Promise<ElementMatch | null> {
    return this.matchOf(
      "find_ui_element_by_text",
      { hwnd, query: target.text, controlTypeHint: target.controlTypeHint ?? null },
      "uia_text",
    );
  }

  async captureElementAt(x: number, y: number): Promise<Params | null> {
    try {
      return (await this.deps.door.invoke<Params | null>("capture_ui_element_at", { screenX: x, screenY: y })) ?? null;
    } catch {
      return null;
    }
  }

  async probeElementState(windowId: string, locator: Params): Promise<Params | null> {
    const hwnd = this.deps.handleOf(windowId);
    if (hwnd === null) return null;
    try {
      return (await this.deps.door.invoke<Params>("probe_ui_element", { hwnd, locator })) ?? null;
    } catch {
      return null;
    }
  }

  /**
   * The screen point a click step means: its screen coordinates, its recorded anchor, its text
   * target (UI tree, then vision), else a point relative to the window (its centre by default).
   */
  /**
   * Where a click lands. Without a locator, or with an anchor that is not found, the user's own
   * steps click the window's centre; someone else's (`centreFallback: "refused"`) click nothing.
   */
  async clickPoint(
    window: TrackedWindow,
    hwnd: number,
    params: Params,
    { centreFallback }: { centreFallback: "allowed" | "refused" } = { centreFallback: "allowed" },
  ): Promise<ClickPoint> {
    const target = extractTextTarget(params);
    if (typeof params.screenX === "number" && typeof params.screenY === "number")
      return { point: { x: Math.round(params.screenX), y: Math.round(params.screenY) }, method: null };
    const anchored = !!params.elementAnchor && typeof params.elementAnchor === "object";
    if (anchored) {
      const match = await this.resolveElementAnchor(hwnd, params.elementAnchor as Params);
      this.recordResolutionOutcome(window.id, params.elementAnchor as Params, match);
      if (match) return { point: { x: match.screenX, y: match.screenY }, method: match.method };
    }
    if (target) {
      const match = await this.findElementByText(hwnd, target);
      if (match) return { point: { x: match.screenX, y: match.screenY }, method: match.method };
      const seen = await this.locateByVision(window.id, target.text);
      if (seen)
        return { point: { x: seen.screenX, y: seen.screenY }, method: `vision:${Math.round(seen.confidence * 100)}` };
      // A text target found nowhere clicks nothing: a fallback point may press an unintended control.
      return {
        error: `click: target text "${target.text}" not found in the UI tree; nothing clicked`,
        resolution: true,
      };
    }
    const placed = ["relX", "relY", "x", "y"].some((key) => params[key] !== undefined && params[key] !== null);
    if (centreFallback === "refused" && (anchored || !placed)) return { error: ELEMENT_NOT_FOUND, resolution: true };
    return relativePoint(window, params);
  }

  private recordResolutionOutcome(windowId: string, anchor: Params, match: ElementMatch | null): void {
    const location = this.deps.world.findLocationByLastNativeWindowId(windowId);
    if (!location) return;
    const method = match
      ? match.method
      : typeof anchor.automationId === "string" && anchor.automationId
        ? "uia_automation_id"
        : "uia_name_type";
    if (RECORDED_ANCHOR_METHODS.has(method))
      this.deps.world.recordResolutionOutcome(location.id, method, match !== null);
  }

  private async matchOf(cmd: string, args: Record<string, unknown>, defaultMethod: string) {
    try {
      const match = await this.deps.door.invoke<Params>(cmd, args);
      if (!match?.found || typeof match.screenX !== "number" || typeof match.screenY !== "number") return null;
      return {
        screenX: Math.round(match.screenX),
        screenY: Math.round(match.screenY),
        method: typeof match.method === "string" && match.method ? match.method : defaultMethod,
        matchedName: typeof match.matchedName === "string" ? match.matchedName : null,
      };
    } catch {
      return null;
    }
  }

  private async locateByVision(windowId: string, text: string) {
    if (!this.deps.settings().automation.visionClick || !this.deps.vision) return null;
    try {
      return await this.deps.vision.locate(windowId, text);
    } catch {
      return null;
    }
  }
}

/** relX/relY (or x/y) from the window's corner, as fractions with normalizedRel; the centre by default. */
function relativePoint(window: TrackedWindow, params: Params): ClickPoint {
  const b = window.bounds;
  const relative = params.normalizedRel === true;
  const pick = (primary: unknown, secondary: unknown, half: number) => {
    const value = primary ?? secondary;
    return value === undefined || value === null ? (relative ? 0.5 : half) : Number(value);
  };
  let x = pick(params.relX, params.x, b.width / 2);
  let y = pick(params.relY, params.y, b.height / 2);
  if (relative) [x, y] = [x * b.width, y * b.height];
  if (!Number.isFinite(x) || !Number.isFinite(y))
    return { error: "click: need relX/relY (or screenX/screenY)", resolution: false };
  return { point: { x: Math.round(b.x + x), y: Math.round(b.y + y) }, method: null };
}
