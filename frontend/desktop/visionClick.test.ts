import { describe, expect, it } from "vitest";
import {
  VISION_CLICK_SCHEMA,
  VisionClickLocator,
  buildVisionClickPrompt,
  fracToScreen,
  isClickablePoint,
  parseVisionPoint,
} from "./visionClick";

const NOT_FOUND = { found: false, xFrac: 0, yFrac: 0, confidence: 0 };

describe("vision points", () => {
  it.each([
    [
      '{"found":true,"xFrac":0.5,"yFrac":0.5,"confidence":0.5}',
      { found: true, xFrac: 0.5, yFrac: 0.5, confidence: 0.5 },
    ],
    [
      '```json\n{"found":true,"xFrac":0,"yFrac":1,"confidence":3}\n```',
      { found: true, xFrac: 0, yFrac: 1, confidence: 1 },
    ],
    ['{"found":true,"xFrac":0.2,"yFrac":0.3}', { found: true, xFrac: 0.2, yFrac: 0.3, confidence: 0 }],
    ['{"found":true,"xFrac":1.2,"yFrac":0.5,"confidence":0.9}', NOT_FOUND],
    ['{"found":true,"xFrac":"0.5","yFrac":0.5,"confidence":0.9}', NOT_FOUND],
    ['{"found":false,"xFrac":0.5,"yFrac":0.5,"confidence":0.9}', NOT_FOUND],
    ["[1,2]", null],
    ["no json here", null],
  ])("%s", (reply, expected) => {
    expect(parseVisionPoint(reply)).toEqual(expected);
  });

  it("maps fractions onto the bounds and needs 0.55 to click", () => {
    const point = { found: true, xFrac: 0.5, yFrac: 0.5, confidence: 0.5 };
    expect(fracToScreen(point, { x: 100, y: 200, width: 800, height: 600 })).toEqual({ screenX: 500, screenY: 500 });
    expect(isClickablePoint(point)).toBe(false);
    expect(isClickablePoint({ ...point, confidence: 0.55 })).toBe(true);
    expect(isClickablePoint({ ...NOT_FOUND, confidence: 1 })).toBe(false);
    expect(VISION_CLICK_SCHEMA.required).toEqual(["found", "xFrac", "yFrac", "confidence"]);
  });

  it("names the target in the prompt", () => {
    const prompt = buildVisionClickPrompt("Save button");
    expect(prompt.split("\n").slice(0, 3)).toEqual([
      "You are locating a UI element in a screenshot so an automation tool can click it.",
      "",
      'Target: "Save button"',
    ]);
    expect(prompt.endsWith("a wrong\nclick is worse than no click. Return JSON only.")).toBe(true);
  });
});

describe("the vision locator", () => {
  const bounds = { x: 100, y: 200, width: 800, height: 600 };
  function locator(frame: string | null, reply: string | Error) {
    const logs: string[] = [];
    const asked: unknown[] = [];
    const service = new VisionClickLocator({
      windowBounds: () => bounds,
      mirrorFrame: async () => frame,
      generate: async (_prompt, task, options) => {
        asked.push({ task, image: options.imageBase64, schema: options.schema });
        if (reply instanceof Error) throw reply;
        return reply;
      },
      log: (_level, message) => void logs.push(message),
    });
    return { service, logs, asked };
  }

  it("answers a clickable point on the window", async () => {
    const { service, asked } = locator("PNG", '{"found":true,"xFrac":0.25,"yFrac":0.5,"confidence":0.8}');
    expect(await service.locate("native_1", "Send")).toEqual({ screenX: 300, screenY: 500, confidence: 0.8 });
    expect(asked).toEqual([{ task: "vision", image: "PNG", schema: VISION_CLICK_SCHEMA }]);
  });

  it.each([
    ["an unsure reply", "PNG", '{"found":true,"xFrac":0.25,"yFrac":0.5,"confidence":0.5}'],
    ["a failing model", "PNG", new Error("HTTP 500")],
    ["no mirror frame", null, '{"found":true,"xFrac":0.25,"yFrac":0.5,"confidence":0.9}'],
  ])("answers nothing for %s", async (_name, frame, reply) => {
    const { service, logs, asked } = locator(frame, reply);
    expect(await service.locate("native_1", "Send")).toBeNull();
    if (frame === null) {
      expect(logs).toEqual(["[vision-click] skipped — no Mirror stream on native_1"]);
      expect(asked).toEqual([]);
    }
  });
});
