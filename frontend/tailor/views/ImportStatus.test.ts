import { describe, expect, it } from "vitest";
import type { ImportReceipt } from "../import/importTypes";
import { receiptLines } from "./ImportStatus";

const receipt = (change: Partial<ImportReceipt>): ImportReceipt => ({
  collectionId: "c1",
  startedAt: 0,
  finishedAt: 1,
  scanned: 2,
  added: 2000,
  changed: 0,
  unchanged: 0,
  stale: 0,
  skipped: [],
  charsExtracted: 10,
  maskedSecrets: 0,
  estimatedCalls: 0,
  estimatedTokens: 0,
  cancelled: false,
  ...change,
});

describe("the import's receipt", () => {
  it("counts what an export left out at the cap among the skipped", () => {
    const lines = receiptLines(
      receipt({ skipped: [{ path: "macros.json", reason: "macro export: …", leftOut: 8000 }] }),
    );
    expect(lines[0]).toBe("2000 added · 0 changed · 0 unchanged · 0 stale · 8001 skipped");
  });

  it("says why the synthesis after it could not run", () => {
    const lines = receiptLines(receipt({ synthesisFailed: "the extraction worker gave no answer within 60 s" }));
    expect(lines).toContain(
      "The organisation model was not brought up to date: the extraction worker gave no answer within 60 s",
    );
  });
});
