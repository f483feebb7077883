import { describe, expect, it } from "vitest";
import {
  MAX_EXTRACT_CHARS,
  decodeText,
  extractText,
  extractionMethodFor,
  normaliseText,
  unsupportedReason,
} from "./extractText";
import { stripMarkup } from "./textFormats";

const utf8 = (text: string) => new TextEncoder().encode(text);

function utf16le(text: string, bom = false): Uint8Array {
  const out = new Uint8Array(text.length * 2 + (bom ? 2 : 0));
  if (bom) out.set([0xff, 0xfe]);
  for (let i = 0; i < text.length; i++) {
    out[(bom ? 2 : 0) + i * 2] = text.charCodeAt(i) & 0xff;
    out[(bom ? 2 : 0) + i * 2 + 1] = text.charCodeAt(i) >> 8;
  }
  return out;
}

describe("extension classes", () => {
  it.each([
    ["md", "native_text"],
    [".TSV", "csv"],
    ["xlsm", "ooxml"],
    ["pdf", "pdf_text"],
    ["msg", "email"],
    ["png", "unsupported"],
  ])("%s → %s", (ext, method) => expect(extractionMethodFor(ext)).toBe(method));

  it.each([
    ["png", "image — OCR is not available yet"],
    ["exe", "binary file"],
    ["doc", "legacy Office format (.doc) — save as .docx to import"],
    ["xyz", "unsupported format (.xyz)"],
    ["", "no file extension"],
  ])("reason for %j", async (ext, reason) => {
    expect(unsupportedReason(ext)).toBe(reason);
    expect(await extractText(new Uint8Array([1, 2]), ext)).toEqual({
      method: "unsupported",
      text: "",
      truncated: false,
      error: reason,
    });
  });
});

describe("decodeText", () => {
  const be = new Uint8Array([0xfe, 0xff, 0x00, 0x48, 0x00, 0x69]);
  it.each([
    ["UTF-8 with BOM", new Uint8Array([0xef, 0xbb, 0xbf, ...utf8("héllo")]), "héllo"],
    ["UTF-16LE with BOM", utf16le("Grüße", true), "Grüße"],
    ["UTF-16BE with BOM", be, "Hi"],
    ["UTF-16LE without BOM", utf16le("plain words here"), "plain words here"],
    ["bad bytes", new Uint8Array([0x61, 0xff, 0x62]), "a\ufffdb"],
    ["short zero-free", utf8("abc"), "abc"],
  ])("%s", (_name, bytes, text) => expect(decodeText(bytes)).toBe(text));
});

describe("text files", () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52]);
  it.each([
    ["a .txt holding a PNG", png, { method: "unsupported", error: "binary content in a text extension" }],
    [
      "UTF-16 text without BOM",
      utf16le("Line one\r\nLine   two"),
      { method: "native_text", text: "Line one\nLine two" },
    ],
    ["UTF-16 text with BOM", utf16le("Hello there", true), { method: "native_text", text: "Hello there" }],
    ["an empty file", new Uint8Array(), { method: "native_text", text: "" }],
    ["control bytes", new Uint8Array(100).fill(3), { method: "unsupported" }],
  ])("%s", async (_name, bytes, expected) => {
    expect(await extractText(bytes, "txt")).toMatchObject(expected);
  });

  it("normalises blanks, line ends and blank runs", async () => {
    const result = await extractText(utf8("  a \t\u00a0b  \r\n\r\n\r\n\n c  "), "md");
    expect(result.text).toBe("a b\n\nc");
  });

  it("renders a CSV of 5003 rows as 5000 and a remainder line, quoted commas in one cell", async () => {
    const rows = Array.from({ length: 5003 }, (_, i) => `${i},"Smith, J"`);
    const { method, text } = await extractText(utf8(["id,name", "", ...rows].join("\n")), "csv");
    const lines = text.split("\n");
    expect(method).toBe("csv");
    expect(lines[0]).toBe("Columns: id | name");
    expect(lines[1]).toBe("id: 0 | name: Smith, J");
    expect(lines).toHaveLength(5002);
    expect(lines[5001]).toBe("… 3 more rows");
  });

  it("renders TSV by tabs, a doubled quote as one, a missing cell empty", async () => {
    const { text } = await extractText(utf8('a\tb\n"say ""hi"""\n'), "tsv");
    expect(text).toBe('Columns: a | b\na: say "hi" | b: ');
  });

  it("strips markup", async () => {
    const html =
      "<html><style>p{}</style><script>var x = '<p>';</script><!-- note --><h1>Title</h1>" +
      "<ul><li>one</li><li>two</li></ul><table><tr><td>A</td><td>B</td></tr></table>" +
      "<p>&#x41;&#66;&amp;C&nbsp;D &foo; end .</p><script>unclosed";
    const { text } = await extractText(utf8(html), "html");
    expect(text).toBe("Title\n\n- one\n\n- two\n\n| A | B\n\nAB&C D &foo; end.");
  });

  it.each([
    ["paths", '{"a":{"b":[1,{"c":true}]},"d":null}', "a.b[0]: 1\na.b[1].c: true\nd: null"],
    ["a bare value", '"x"', "x"],
    ["not JSON", "{ broken   json", "{ broken json"],
  ])("flattens JSON: %s", async (_name, json, text) => {
    expect((await extractText(utf8(json), "json")).text).toBe(text);
  });

  it("stops JSON beyond depth 12 and past 20,000 lines", async () => {
    let deep: unknown = "leaf";
    for (let i = 0; i < 13; i++) deep = { k: deep };
    let shallow: unknown = "leaf";
    for (let i = 0; i < 12; i++) shallow = { k: shallow };
    const json = JSON.stringify({ deep, shallow: (shallow as { k: unknown }).k });
    expect((await extractText(utf8(json), "json")).text).toBe(`shallow${".k".repeat(11)}: leaf`);
    const many = JSON.stringify(Array.from({ length: 30_000 }, (_, i) => i));
    expect((await extractText(utf8(many), "json")).text.split("\n")).toHaveLength(20_001);
  });

  const nested = (depth: number, leaf: unknown) => {
    let value = leaf;
    for (let i = 0; i < depth; i++) value = { k: value };
    return JSON.stringify(value);
  };

  // A limit of the extractor that left content out says so, as the text cap does.
  it.each([
    ["JSON past 20,000 lines", "json", JSON.stringify(Array.from({ length: 20_002 }, (_, i) => i)), true],
    ["JSON of exactly 20,001 lines", "json", JSON.stringify(Array.from({ length: 20_001 }, (_, i) => i)), false],
    [
      "JSON past 20,000 lines, then only empty lists",
      "json",
      JSON.stringify([...Array(20_001).fill(1), [], {}]),
      false,
    ],
    ["JSON beyond depth 12", "json", nested(13, 1), true],
    ["JSON at depth 12", "json", nested(12, 1), false],
    ["JSON with an empty object beyond depth 12", "json", nested(13, {}), false],
    ["a CSV past 5,000 rows", "csv", ["a", ...Array(5001).fill("1")].join("\n"), true],
    ["a CSV of 5,000 rows", "csv", ["a", ...Array(5000).fill("1")].join("\n"), false],
    [
      "JSON flattened to exactly the cap, with more after it",
      "json",
      JSON.stringify({ a: "x".repeat(MAX_EXTRACT_CHARS - 3), b: 1 }),
      true,
    ],
    [
      "JSON of two lines joined to exactly the cap, with more after them",
      "json",
      JSON.stringify({ a: "x".repeat(1000 - 3), b: "y".repeat(MAX_EXTRACT_CHARS - 1000 - 1 - 3), c: 1 }),
      true,
    ],
    ["JSON flattened to exactly the cap", "json", JSON.stringify({ a: "x".repeat(MAX_EXTRACT_CHARS - 3) }), false],
  ])("marks %s truncated: %s", async (_name, extension, content, truncated) => {
    expect((await extractText(utf8(content), extension)).truncated).toBe(truncated);
  });

  describe("a CSV whose quoted cells hold line breaks", () => {
    it("keeps each such cell whole in its own row", async () => {
      const csv = 'name,note,amount\r\nAnn,"line one\r\nline two, still",10\nBob,"said ""hi""\n\nthen left",20\n';
      expect((await extractText(utf8(csv), "csv")).text).toBe(
        [
          "Columns: name | note | amount",
          "name: Ann | note: line one\r\nline two, still | amount: 10",
          'name: Bob | note: said "hi"\n\nthen left | amount: 20',
        ].join("\n"),
      );
    });

    it("counts records, not lines, at the 5,000-row cap", async () => {
      const rows = Array.from({ length: 5003 }, (_, i) => `${i},"first\nsecond"`);
      const result = await extractText(utf8(["id,note", ...rows].join("\n")), "csv");
      const lines = result.text.split("\n");
      expect(lines.at(-1)).toBe("… 3 more rows");
      expect(lines.at(-3)).toBe("id: 4999 | note: first");
      expect(result.truncated).toBe(true);
    });
  });

  it.each([
    ["a header of 16,000 columns over 5,000 short rows", Array.from({ length: 16_000 }, (_, i) => `c${i}`).join(",")],
    ["a header of 400 KB over 5,000 short rows", "h".repeat(400_000)],
  ])("renders %s up to the cap only", async (_name, header) => {
    const csv = [header, ...Array(5000).fill("1")].join("\n");
    const result = await extractText(utf8(csv), "csv");
    expect(result.text).toHaveLength(MAX_EXTRACT_CHARS);
    expect(result.truncated).toBe(true);
    expect(result.text.startsWith(`Columns: ${header.split(",").join(" | ")}`.slice(0, 1000))).toBe(true);
  });

  it.each([
    ["markup", "html", `<p>${"<b>word</b> and &amp; more ".repeat(200_000)}</p>`],
    ["plain text", "txt", "a line of words\n\n\n  with   blanks ".repeat(200_000)],
  ])("reads %s at the cap as the whole text read and cut", async (_name, extension, content) => {
    const result = await extractText(utf8(content), extension);
    expect(result.truncated).toBe(true);
    expect(result.text).toHaveLength(MAX_EXTRACT_CHARS);
    const whole = extension === "html" ? stripMarkup(content) : normaliseText(content);
    expect(result.text).toBe(whole.slice(0, MAX_EXTRACT_CHARS));
  });

  it("caps the text and marks it truncated", async () => {
    const result = await extractText(utf8("word ".repeat(500_000)), "txt");
    expect(result.text).toHaveLength(MAX_EXTRACT_CHARS);
    expect(result.truncated).toBe(true);
  });
});
