import { describe, expect, it } from "vitest";
import { evidenceExcerpt } from "./evidenceExcerpt";

describe("a quote's excerpt", () => {
  const text = `${"a".repeat(1000)}QUOTE${"b".repeat(1000)}`;
  it("keeps 600 characters either side of the quote", () => {
    const excerpt = evidenceExcerpt(text, "QUOTE");
    expect([excerpt.before.length, excerpt.match, excerpt.after.length, excerpt.found]).toEqual([
      600,
      "QUOTE",
      600,
      true,
    ]);
  });
  it.each([
    ["near the start", "QUOTE rest", "QUOTE", ["", " rest"]],
    ["missing", "short text", "absent", ["short text", ""]],
    ["empty", "short text", "  ", ["short text", ""]],
  ])("%s", (_, body, quote, [before, after]) => {
    const excerpt = evidenceExcerpt(body, quote);
    expect([excerpt.before, excerpt.after]).toEqual([before, after]);
  });
  it("shows the whole text cut at 20,000 characters when the quote is not found", () => {
    expect(evidenceExcerpt("x".repeat(25_000), "nope").before).toHaveLength(20_000);
  });
});
