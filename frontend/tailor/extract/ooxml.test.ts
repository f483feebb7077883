import { zipSync } from "fflate";
import { afterEach, describe, expect, it, vi } from "vitest";
import { extractText } from "./extractText";

const enc = (text: string) => new TextEncoder().encode(text);

function pkg(parts: Record<string, string | Uint8Array>, level: 0 | 6 = 6): Uint8Array {
  const files = Object.fromEntries(
    Object.entries(parts).map(([name, body]) => [name, typeof body === "string" ? enc(body) : body]),
  );
  return zipSync(files, { level });
}

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const para = (text: string, props = "") => `<w:p>${props}<w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
const docx = {
  "word/document.xml":
    `<w:document ${W}><w:body>` +
    para("Intro", '<w:pPr><w:pStyle w:val="Heading1"/><w:tabs><w:tab w:val="left"/></w:tabs></w:pPr>') +
    para("one", "<w:pPr><w:numPr><w:ilvl w:val='0'/></w:numPr></w:pPr>") +
    para("two &amp; more", "<w:pPr><w:numPr/></w:pPr>") +
    `<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c  </w:t></w:r></w:p>` +
    "</w:body></w:document>",
  "word/footnotes.xml": `<w:footnotes ${W}><w:footnote>${para("A footnote")}</w:footnote></w:footnotes>`,
  "word/comments.xml": `<w:comments ${W}><w:comment>${para("A comment")}</w:comment></w:comments>`,
};

function xlsx(rowsInSheet2: number): Record<string, string> {
  const rows = Array.from(
    { length: rowsInSheet2 },
    (_, i) => `<row r="${i + 1}"><c r="A${i + 1}"><v>${i}</v></c><c r="B${i + 1}"/></row>`,
  ).join("");
  return {
    "xl/workbook.xml": '<workbook><sheets><sheet name="Costs"/><sheet name="Big"/></sheets></workbook>',
    "xl/sharedStrings.xml": "<sst><si><t>Rent</t></si><si><r><t>Po</t></r><r><t>wer</t></r></si></sst>",
    "xl/worksheets/sheet1.xml":
      '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>' +
      '<c r="C1" t="inlineStr"><is><t>inline</t></is></c></row><row r="2"><c r="A2"><v> </v></c></row>' +
      "</sheetData></worksheet>",
    "xl/worksheets/sheet2.xml": `<worksheet><sheetData>${rows}</sheetData></worksheet>`,
  };
}

const slide = (...texts: string[]) =>
  `<p:sld xmlns:p="p" xmlns:a="a"><p:txBody>${texts.map((t) => `<a:p><a:r><a:t>${t}</a:t></a:r></a:p>`).join("")}</p:txBody></p:sld>`;

describe("OOXML packages", () => {
  it.each([0, 6] as const)("reads a docx (level %i): headings, bullets, then footnotes and comments", async (level) => {
    const result = await extractText(pkg(docx, level), "docx");
    expect(result).toMatchObject({ method: "ooxml", detail: "docx", truncated: false });
    expect(result.text).toBe("# Intro\n- one\n- two & more\na\tb\nc\n\nA footnote\n\nA comment");
  });

  it("reads an xlsx: shared and inline strings, sheets named from the workbook, rows cut at 5000", async () => {
    const result = await extractText(pkg(xlsx(5001)), "xlsx");
    expect(result.detail).toBe("2 sheet(s)");
    const [first, second] = result.text.split("\n\n");
    expect(first).toBe("## Sheet Costs\nA1: Rent | B1: Power | C1: inline");
    const lines = second.split("\n");
    expect(lines[0]).toBe("## Sheet Big");
    expect(lines[1]).toBe("A1: 0");
    expect(lines).toHaveLength(5002);
    expect(lines[5001]).toBe("… (sheet truncated at 5000 rows)");
    expect(result.truncated).toBe(true);
    expect((await extractText(pkg(xlsx(5000)), "xlsx")).truncated).toBe(false);
  });

  it("marks a presentation truncated whose slides pass the part limit", async () => {
    const slides = Object.fromEntries(
      Array.from({ length: 401 }, (_, i) => [`ppt/slides/slide${i + 1}.xml`, slide(`S${i}`)]),
    );
    const result = await extractText(pkg(slides, 0), "pptx");
    expect(result).toMatchObject({ method: "ooxml", detail: "401 slide(s)", truncated: true });
    expect(result.text).not.toContain("## Slide 401");
    delete slides["ppt/slides/slide401.xml"];
    expect((await extractText(pkg(slides, 0), "pptx")).truncated).toBe(false);
  });

  it("reads a pptx: slides by number, then speaker notes", async () => {
    const result = await extractText(
      pkg({
        "ppt/slides/slide10.xml": slide("Ten"),
        "ppt/slides/slide2.xml": slide(" Two ", "", "More"),
        "ppt/notesSlides/notesSlide2.xml": slide("Say hello"),
      }),
      "pptx",
    );
    expect(result.detail).toBe("2 slide(s)");
    expect(result.text).toBe("## Slide 2\nTwo\nMore\n\n## Slide 10\nTen\n\n## Speaker notes\n\n## Slide 2\nSay hello");
  });

  it.each([
    ["docx", { "word/other.xml": "<x/>" }, "no word/document.xml inside the package"],
    ["xlsx", { "xl/workbook.xml": "<workbook/>" }, "no worksheets inside the package"],
    ["pptx", { "ppt/presentation.xml": "<p/>" }, "no slides inside the package"],
    ["docx", { "word/document.xml": "<w:document><w:p></w:document>" }, /^package read failed: /],
  ])("a %s without content: %s", async (ext, parts, error) => {
    const result = await extractText(pkg(parts), ext);
    expect(result.method).toBe("unsupported");
    expect(result.error).toMatch(error);
  });
});

/** A package whose one entry has its central-directory fields rewritten. */
function withEntry(bytes: Uint8Array, change: (view: DataView, central: number) => void): Uint8Array {
  const copy = bytes.slice();
  const view = new DataView(copy.buffer);
  let central = copy.length - 22;
  while (view.getUint32(central, true) !== 0x06054b50) central--;
  change(view, view.getUint32(central + 16, true));
  return copy;
}

describe("the ZIP reader", () => {
  afterEach(() => vi.unstubAllGlobals());
  const docxBytes = () => pkg({ "word/document.xml": docx["word/document.xml"] });

  it.each([
    ["not PK", enc("hello world"), "not an OOXML package (encrypted or corrupt?)"],
    [
      "a bad local header",
      withEntry(docxBytes(), (view, central) => view.setUint32(central + 42, 5, true)),
      "package read failed: corrupt zip: bad local header for word/document.xml",
    ],
    [
      "truncated data",
      withEntry(docxBytes(), (view, central) => view.setUint32(central + 20, 10_000_000, true)),
      "package read failed: corrupt zip: truncated data for word/document.xml",
    ],
    [
      "method 12",
      withEntry(docxBytes(), (view, central) => view.setUint16(central + 10, 12, true)),
      "package read failed: unsupported zip method 12 for word/document.xml",
    ],
    [
      "a declared size over the cap",
      withEntry(docxBytes(), (view, central) => view.setUint32(central + 24, 40 * 1024 * 1024, true)),
      "package read failed: zip entry word/document.xml exceeds 33554432 bytes",
    ],
    ["no central directory", docxBytes().subarray(0, 60), "no word/document.xml inside the package"],
  ])("%s", async (_name, bytes, error) => {
    expect((await extractText(bytes, "docx")).error).toBe(error);
  });

  it("stops a part that inflates past its declared size", async () => {
    const bomb = pkg({ "word/document.xml": new Uint8Array(40 * 1024 * 1024).fill(0x20) });
    const lying = withEntry(bomb, (view, central) => view.setUint32(central + 24, 1024, true));
    expect((await extractText(lying, "docx")).error).toBe(
      "package read failed: zip entry word/document.xml exceeds 1024 bytes",
    );
  });

  it("needs the platform's decompression stream for deflated parts", async () => {
    vi.stubGlobal("DecompressionStream", undefined);
    expect((await extractText(docxBytes(), "docx")).error).toBe(
      "package read failed: DecompressionStream is not available in this runtime",
    );
    expect((await extractText(pkg(docx, 0), "docx")).method).toBe("ooxml");
  });
});
