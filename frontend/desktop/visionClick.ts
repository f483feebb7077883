// Vision click: asks a vision model for the centre of a described control in a screenshot and maps
// the answer onto the screen. The desktop service uses it as the last way to find a click target.

import type { ScreenRect } from "../plan/runTypes";
import type { GenerateOptions, LlmTask } from "../models/llmService";
import { parseLlmJson } from "../models/parseLlmJson";
import { isPlainObject } from "../plan/planTypes";

export const VISION_CLICK_MIN_CONFIDENCE = 0.55;

export const VISION_CLICK_SCHEMA = {
  type: "object",
  properties: {
    found: { type: "boolean" },
    xFrac: { type: "number" },
    yFrac: { type: "number" },
    confidence: { type: "number" },
  },
  required: ["found", "xFrac", "yFrac", "confidence"],
};

export interface VisionPoint {
  found: boolean;
  xFrac: number;
  yFrac: number;
  confidence: number;
}

export function buildVisionClickPrompt(target: string): string {
  return [
    "You are locating a UI element in a screenshot so an automation tool can click it.",
    "",
    `Target: "${target}"`,
    "",
    "Return the element's CENTRE as fractions of the image:",
    "- xFrac: 0 = left edge, 1 = right edge",
    "- yFrac: 0 = top edge, 1 = bottom edge",
    "- confidence: 0..1, how sure you are this is the described element",
    "",
    "If the element is NOT clearly visible in the screenshot, return found=false. Do not guess — a wrong",
    "click is worse than no click. Return JSON only.",
  ].join("\n");
}

/** A finite number within 0 … 1, as fractions of an image are. */
export const inUnit = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= 0 && value <= 1;

export function parseVisionPoint(reply: string): VisionPoint | null {
  let parsed: unknown;
  try {
    parsed = parseLlmJson(reply, "visionClick");
  } catch {
    return null;
  }
  if (!isPlainObject(parsed)) return null;
  const { found, xFrac, yFrac, confidence } = parsed;
  if (found !== true || !inUnit(xFrac) || !inUnit(yFrac)) return { found: false, xFrac: 0, yFrac: 0, confidence: 0 };
  const sure = typeof confidence === "number" && Number.isFinite(confidence) ? confidence : 0;
  return { found: true, xFrac, yFrac, confidence: Math.min(1, Math.max(0, sure)) };
}

export function fracToScreen(point: VisionPoint, bounds: ScreenRect): { screenX: number; screenY: number } {
  return {
    screenX: Math.round(bounds.x + point.xFrac * bounds.width),
    screenY: Math.round(bounds.y + point.yFrac * bounds.height),
  };
}

export function isClickablePoint(point: VisionPoint | null): boolean {
  return point !== null && point.found && point.confidence >= VISION_CLICK_MIN_CONFIDENCE;
}

export interface VisionLocatorDeps {
  /** The window's bounds, as the frame shows them; null when the window is not listed. */
  windowBounds(windowId: string): ScreenRect | null;
  /** The window's mirror frame as Base64 PNG, or null when it has no mirror stream. */
  mirrorFrame(windowId: string): Promise<string | null>;
  generate(prompt: string, task: LlmTask, options: GenerateOptions): Promise<string>;
  log?: (level: "info" | "warn", message: string) => void;
}

/** The desktop service's vision stage: a point on the window, or null for any doubt or error. */
export class VisionClickLocator {
  constructor(private readonly deps: VisionLocatorDeps) {}

  async locate(
    windowId: string,
    text: string,
  ): Promise<{ screenX: number; screenY: number; confidence: number } | null> {
    try {
      const bounds = this.deps.windowBounds(windowId);
      const frame = await this.deps.mirrorFrame(windowId);
      if (!frame) {
        this.deps.log?.("info", `[vision-click] skipped — no Mirror stream on ${windowId}`);
        return null;
      }
      if (!bounds || bounds.width <= 0 || bounds.height <= 0) return null;
      const reply = await this.deps.generate(buildVisionClickPrompt(text), "vision", {
        schema: VISION_CLICK_SCHEMA,
        imageBase64: frame,
      });
      const point = parseVisionPoint(reply);
      if (!point || !isClickablePoint(point)) return null;
      return { ...fracToScreen(point, bounds), confidence: point.confidence };
    } catch {
      return null;
    }
  }
}
