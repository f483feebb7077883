import { describe, expect, it } from "vitest";
import { beforeOpenTag, passWithinLimit } from "./cappedPass";
import { normaliseText } from "./textDecoding";
import { stripMarkup } from "./textFormats";

const SEED = 41;

/** A small deterministic generator: the seed and case are printed with a failing text. */
function generator(seed: number) {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) % 2147483648);
  const text = (pieces: readonly string[], min: number, max: number) => {
    const length = min + (next() % (max - min));
    let out = "";
    while (out.length < length) out += pieces[next() % pieces.length];
    return out;
  };
  return { next, text };
}

const MARKUP_PIECES = [
  "<p>",
  "</p>",
  "<br>",
  "<li>",
  "<td>",
  '<div class="a b">',
  "</div>",
  "<script>",
  "</script>",
  "<style>",
  "</style>",
  "<!--",
  "-->",
  "&amp;",
  "&#x41;",
  "&#66;",
  "&nbsp;",
  "&foo;",
  "<",
  ">",
  "word",
  "Other",
  " ",
  "  ",
  "\t",
  "\n",
  "\r\n",
  "\u00a0",
  ".",
  ",",
  "!",
  ")",
  "x",
];
const PLAIN_PIECES = ["word", "a", " ", "   ", "\t", "\n", "\n\n\n", "\r\n", "\r", "\u00a0", "."];

describe("a pass over no more of a text than the limit needs", () => {
  it.each([
    ["markup stripping", stripMarkup, MARKUP_PIECES, beforeOpenTag],
    ["white-space normalising", normaliseText, PLAIN_PIECES, undefined],
  ])("gives the whole text's %s, cut at the limit", (_name, pass, pieces, safeEnd) => {
    const { next, text } = generator(SEED);
    for (let i = 0; i < 2000; i++) {
      const limit = 10 + (next() % 200);
      const input = text(pieces, 2 * limit + 200, 6 * limit + 800);
      const whole = pass(input);
      const within = passWithinLimit(input, pass, limit, safeEnd);
      const context = `seed ${SEED}, case ${i}, limit ${limit}: ${JSON.stringify(input)}`;
      expect(within.slice(0, limit + 1), context).toBe(whole.slice(0, limit + 1));
      expect(within.length > limit, context).toBe(whole.length > limit);
    }
  });

  // Parts cut where the first reading of a 100-character limit ends, about 200 characters in.
  it.each([
    ["a long tag", `${"word ".repeat(18)}<a href="${"x".repeat(300)}">${"more ".repeat(100)}`],
    ["a character reference", `${"x".repeat(98)}${" ".repeat(24)}&amp;${"tail ".repeat(100)}`],
    ["a blank run", `${"x".repeat(98)}${" ".repeat(400)}${"tail ".repeat(100)}`],
  ])("gives the whole's start where a part ends inside %s", (_name, text) => {
    expect(passWithinLimit(text, stripMarkup, 100, beforeOpenTag).slice(0, 101)).toBe(stripMarkup(text).slice(0, 101));
  });

  it("reads a text whose start holds almost nothing to the end", () => {
    const text = `${"<b></b>".repeat(300_000)}${"word ".repeat(1000)}`;
    expect(passWithinLimit(text, stripMarkup, 100, beforeOpenTag).slice(0, 101)).toBe(stripMarkup(text).slice(0, 101));
  });
});
