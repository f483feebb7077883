import { describe, expect, it } from "vitest";
import { collapsedBeyond } from "./jsonDepth";
import { BLANKS_BEFORE_PUNCTUATION, MAX_JSON_DEPTH, TAG, flattenJson, stripMarkup } from "./textFormats";

// The patterns as they were before they were made linear: the output must not change.
const EARLIER_TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9:-]*)[^<>]*>/g;
const EARLIER_BLANKS = /[ \t\u00a0]+([.,;:!?)])/g;

/** A small deterministic generator, so a failing text can be found again. */
function texts(count: number, alphabet: string[], length: number): string[] {
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  return Array.from({ length: count }, () =>
    Array.from({ length: next() % length }, () => alphabet[next() % alphabet.length]).join(""),
  );
}

describe("markup patterns that scan each run once", () => {
  const alphabet = ["<", ">", "/", "a", "B", "9", ":", "-", " ", "\t", "\u00a0", ".", ",", ")", "!", "x", "\n"];

  it.each([
    ["tags", TAG, EARLIER_TAG, (_: string, slash: string, name: string) => `[${slash}${name}]`],
    ["blanks before punctuation", BLANKS_BEFORE_PUNCTUATION, EARLIER_BLANKS, (_: string, mark: string) => `{${mark}}`],
  ])("%s match as before", (_name, pattern, earlier, replace) => {
    for (const text of texts(3000, alphabet, 40))
      expect(text.replace(pattern, replace as never), JSON.stringify(text)).toBe(
        text.replace(earlier, replace as never),
      );
  });

  it.each([
    ["a blank run before a word", `<p>a${" ".repeat(200_000)}b</p>`, "a b"],
    ["a blank run before a stop", `<p>a${" \t\u00a0".repeat(70_000)}.</p>`, "a."],
    ["many empty elements", `${"<div>".repeat(100_000)}x${"<span></span>".repeat(50_000)}, y`, "x, y"],
    ["a tag name that never closes", `<${"a".repeat(200_000)} b`, `<${"a".repeat(200_000)} b`],
  ])("reads %s", (_name, markup, text) => {
    expect(stripMarkup(markup)).toBe(text);
  });
});

describe("JSON deeper than the flattening reads", () => {
  const SEED = 4217;
  it("flattens as the whole value would, collapsed below its depth (seeded)", () => {
    let state = SEED;
    const next = () => (state = (state * 1103515245 + 12345) % 2147483648);
    const value = (depth: number): unknown => {
      const kind = next() % (depth > 18 ? 3 : 7);
      if (kind === 0) return next() % 100;
      if (kind === 1) return `s"[{\\${next() % 9}`;
      if (kind === 2) return null;
      if (kind < 5) return Array.from({ length: next() % 3 }, () => value(depth + 1));
      return Object.fromEntries(Array.from({ length: next() % 3 }, (_, i) => [`k${i}]}"`, value(depth + 1)]));
    };
    for (let i = 0; i < 3000; i++) {
      const text = JSON.stringify(value(0));
      const collapsed = collapsedBeyond(text, MAX_JSON_DEPTH + 1);
      expect(flattenJson(JSON.parse(collapsed)), `seed ${SEED}, case ${i}: ${text}`).toEqual(
        flattenJson(JSON.parse(text)),
      );
    }
  });

  it("keeps no JSON where a list below the depth never closes", () => {
    expect(() => JSON.parse(collapsedBeyond(`${"[".repeat(20)}1`, MAX_JSON_DEPTH + 1))).toThrow();
  });
});
