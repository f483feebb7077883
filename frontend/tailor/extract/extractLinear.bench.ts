import { bench, describe } from "vitest";
import { extractText } from "./extractText";
import { redactSecrets } from "./redaction";

// Extraction stays linear on hostile shapes: 16 MB of each shape against 1 MB of it read 16
// times (the same bytes in all), so the ratio is the time per MB at 16 MB over that at 1 MB. And
// 16 MB of divs against one decode of the same bytes and one linear pattern pass over the text.
const MB = 1_000_000;
const fill = (unit: string, bytes: number) => unit.repeat(Math.ceil(bytes / unit.length)).slice(0, bytes);
const encode = (text: string) => new TextEncoder().encode(text);
const MAIL_HEAD = "From: a@b.c\r\nSubject: s\r\nContent-Type: text/html\r\n\r\n";

/** A header of 16,000 columns over 5,000 rows whose cells fill the rest of the bytes. */
function wideTable(separator: string, bytes: number): string {
  const header = Array.from({ length: 16_000 }, (_, i) => `c${i}`).join(separator);
  const rowBytes = Math.max(1, Math.floor((bytes - header.length) / 5000) - 1);
  const row = fill(`x${separator}`, rowBytes);
  return [header, ...Array<string>(5000).fill(row)].join("\n").slice(0, bytes);
}

/** Ordinary rows: a few columns of ids, names (a quoted comma in CSV), amounts and dates. */
function ordinaryTable(separator: string, bytes: number): string {
  const name = separator === "," ? '"Smith, J"' : "Smith, J";
  const header = ["id", "name", "amount", "date"].join(separator);
  return `${header}\n${fill(`${["10432", name, "1045.20", "2024-05-01"].join(separator)}\n`, bytes - header.length - 1)}`;
}

type Shape = { extension: string; make(bytes: number): string };
const SHAPES: Record<string, Shape> = {
  divs: { extension: "html", make: (n) => fill("<div>", n) },
  spans: { extension: "html", make: (n) => fill("<span></span>", n) },
  "a blank run": { extension: "html", make: (n) => `<p>a${" ".repeat(n - 9)}b</p>` },
  XML: { extension: "xml", make: (n) => `<r>${fill("<b/>", n - 7)}</r>` },
  "HTML mail": { extension: "eml", make: (n) => MAIL_HEAD + fill("<span></span>", n - MAIL_HEAD.length) },
  // Ordinary documents, which pass the cap: read no further than it needs.
  paragraphs: { extension: "html", make: (n) => fill("<p>Some words of a paragraph &amp; <b>more</b>.</p>\n", n) },
  "text lines": { extension: "txt", make: (n) => fill("A line of an ordinary text file.  \r\n", n) },
  "CSV of 16,000 columns × 5,000 rows": { extension: "csv", make: (n) => wideTable(",", n) },
  "TSV of 16,000 columns × 5,000 rows": { extension: "tsv", make: (n) => wideTable("\t", n) },
  "CSV of ordinary rows": { extension: "csv", make: (n) => ordinaryTable(",", n) },
  "TSV of ordinary rows": { extension: "tsv", make: (n) => ordinaryTable("\t", n) },
  "JSON of nested lists": { extension: "json", make: (n) => "[".repeat(n / 2) + "]".repeat(n / 2) },
  "XML with a comment that never closes": { extension: "xml", make: (n) => `<r><!--${fill("a <b> ", n - 7)}` },
  "blank lines": { extension: "txt", make: (n) => fill("\n", n) },
  "HTML table rows": {
    extension: "html",
    make: (n) => `<table>${fill("<tr><th>PIN</th><td>4821</td></tr>\n", n - 7)}`,
  },
};

const RUNS = { time: 0, iterations: 3, warmupIterations: 1 };

describe("extraction of hostile shapes, 16 MB against 16 × 1 MB", () => {
  for (const [name, { extension, make }] of Object.entries(SHAPES)) {
    const large = encode(make(16 * MB));
    const small = encode(make(MB));
    bench(`extractText of 16 MB of ${name}`, () => extractText(large, extension).then(() => undefined), RUNS);
    bench(
      `extractText of 1 MB of ${name}, 16 times`,
      async () => {
        for (let i = 0; i < 16; i++) await extractText(small, extension);
      },
      RUNS,
    );
  }
  const REDACTED: Record<string, string> = {
    "private-key headers": "-----BEGIN RSA PRIVATE KEY-----\n",
    "PINs with an open quote": "PIN: 'abcd ",
    "Markdown rows of passwords": "| Password | abcd |\n",
  };
  for (const [name, unit] of Object.entries(REDACTED)) {
    const large = fill(unit, 16 * MB);
    const small = fill(unit, MB);
    bench(`redactSecrets of 16 MB of ${name}`, () => void redactSecrets(large), RUNS);
    bench(
      `redactSecrets of 1 MB of ${name}, 16 times`,
      () => {
        for (let i = 0; i < 16; i++) redactSecrets(small);
      },
      RUNS,
    );
  }
});

// The table that took seconds when every row was written against every column before the cap:
// 16,000 columns over 5,000 one-cell rows (42 KB), against 1 MB of plain text.
describe("a 42 KB table of 16,000 columns × 5,000 rows against 1 MB of text", () => {
  const header = Array.from({ length: 16_000 }, (_, i) => "abcdefghijklmnopqrstuvwxyz"[i % 26]).join(",");
  const table = encode([header, ...Array<string>(5000).fill("1")].join("\n"));
  const text = encode(fill("plain words of a text file\n", MB));
  bench(
    `extractText of the ${Math.round(table.length / 1000)} KB table`,
    () => extractText(table, "csv").then(() => undefined),
    RUNS,
  );
  bench("extractText of 1 MB of plain text", () => extractText(text, "txt").then(() => undefined), RUNS);
});

describe("16 MB of divs against a decode and one pass", () => {
  const divs = encode(SHAPES.divs.make(16 * MB));
  bench(
    "extractText of 16 MB of divs, against a decode and one pass",
    () => extractText(divs, "html").then(() => undefined),
    RUNS,
  );
  bench(
    "TextDecoder decode and one regex pass over 16 MB of divs",
    () => void new TextDecoder().decode(divs).replace(/<[^<>]*>/g, " "),
    RUNS,
  );
});
