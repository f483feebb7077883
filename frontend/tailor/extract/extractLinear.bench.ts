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

type Shape = { extension: string; make(bytes: number): string };
const SHAPES: Record<string, Shape> = {
  divs: { extension: "html", make: (n) => fill("<div>", n) },
  spans: { extension: "html", make: (n) => fill("<span></span>", n) },
  "a blank run": { extension: "html", make: (n) => `<p>a${" ".repeat(n - 9)}b</p>` },
  XML: { extension: "xml", make: (n) => `<r>${fill("<b/>", n - 7)}</r>` },
  "HTML mail": { extension: "eml", make: (n) => MAIL_HEAD + fill("<span></span>", n - MAIL_HEAD.length) },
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
  const keysLarge = fill("-----BEGIN RSA PRIVATE KEY-----\n", 16 * MB);
  const keysSmall = fill("-----BEGIN RSA PRIVATE KEY-----\n", MB);
  bench("redactSecrets of 16 MB of private-key headers", () => void redactSecrets(keysLarge), RUNS);
  bench(
    "redactSecrets of 1 MB of private-key headers, 16 times",
    () => {
      for (let i = 0; i < 16; i++) redactSecrets(keysSmall);
    },
    RUNS,
  );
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
