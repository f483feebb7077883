import { describe, expect, it } from "vitest";

import { receiptToast } from "./receiptToast";

const skipped = (n: number) => Array.from({ length: n }, (_, i) => ({ path: `p${i}`, reason: "r" }));

describe("receiptToast", () => {
  it.each([
    ["only what was added, even none", { added: 0, changed: 0, skipped: [] }, "Added 0."],
    ["no synthesis", { added: 3, changed: 1, skipped: skipped(2) }, "Added 3, updated 1, skipped 2."],
    [
      "singulars after a synthesis",
      { added: 1, changed: 0, skipped: skipped(1), processesFound: 1, candidatesReady: 1 },
      "Added 1, skipped 1 · Tailor now knows 1 process and has 1 candidate.",
    ],
    [
      "an export that left 8,000 out at the cap",
      { added: 2000, changed: 0, skipped: [{ path: "macros.json", reason: "macro export: …", leftOut: 8000 }] },
      "Added 2000, skipped 8001.",
    ],
    [
      "plurals after a synthesis",
      { added: 4, changed: 2, skipped: [], processesFound: 3, candidatesReady: 2 },
      "Added 4, updated 2 · Tailor now knows 3 processes and has 2 candidates.",
    ],
    [
      "a synthesis without candidates",
      { added: 2, changed: 0, skipped: [], processesFound: 2, candidatesReady: 0 },
      "Added 2 · Tailor now knows 2 processes.",
    ],
  ])("%s", (_name, receipt, text) => {
    expect(receiptToast(receipt)).toBe(text);
  });
});
