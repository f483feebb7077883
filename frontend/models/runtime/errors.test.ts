import { describe, expect, it } from "vitest";
import { describeRuntimeError } from "./errors";

describe("errors", () => {
  it.each([
    [
      503,
      JSON.stringify({
        error: { code: "class_not_ready", message: "vision lane parked" },
        corvanthe: { fix: ["Wait", "Use auto"] },
      }),
      "class_not_ready",
      "Corvanthe Runtime: No model of this class is serving and this mode will not wait. Try the same mode without .fast, or a mode that can load one. (vision lane parked) Fix: Wait · Use auto [class_not_ready · HTTP 503]",
    ],
    [500, "upstream ttfb_timeout after 30s", "lane_stalled", null],
    [400, "image input is not supported by this lane", "lane_lacks_vision", null],
    [429, "{}", "rate_limited", null],
    [500, "RESOURCE_EXHAUSTED", "rate_limited", null],
    [504, "", "engine_timeout", null],
    [
      500,
      JSON.stringify({ error: { message: "boom" } }),
      "unknown",
      "Corvanthe Runtime: Corvanthe Runtime returned an error. boom [unknown · HTTP 500]",
    ],
  ])("HTTP %i %s", (status, body, code, message) => {
    const info = describeRuntimeError(status, body);
    expect(info.code).toBe(code);
    expect(info.message.endsWith(`[${code} · HTTP ${status}]`)).toBe(true);
    if (message) expect(info.message).toBe(message);
  });
});
