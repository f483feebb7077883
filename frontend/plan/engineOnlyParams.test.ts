import { describe, expect, it } from "vitest";
import { stripEngineOnlyParamsOf } from "./engineOnlyParams";

describe("stripEngineOnlyParamsOf", () => {
  it("removes the __ keys of one params record in place and counts them", () => {
    const params = { __dialogBound: true, __x: { nested: 1 }, _single: 2, windowId: "native_1", injectedBy: "a" };
    expect(stripEngineOnlyParamsOf(params)).toBe(2);
    expect(params).toEqual({ _single: 2, windowId: "native_1", injectedBy: "a" });
  });

  it.each([null, undefined, "text", 3, ["__a"]])("leaves %j alone", (value) => {
    expect(stripEngineOnlyParamsOf(value)).toBe(0);
  });
});
