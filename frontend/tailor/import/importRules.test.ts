import { describe, expect, it } from "vitest";

import type { TailorDocument } from "../orgModel/orgModelTypes";
import {
  artifactIsEvidence,
  diffAgainstIndex,
  isInsideFolder,
  routedCollectionLabel,
  shouldPromptRecalibrate,
} from "./importRules";

const doc = (origin: string, fields: Partial<TailorDocument> = {}) =>
  ({ origin, sizeBytes: 10, modifiedAt: 100, status: "extracted", ...fields }) as TailorDocument;

describe("diffAgainstIndex", () => {
  it("skips only healthy documents of the same size and time, and names the rest stale", () => {
    const diff = diffAgainstIndex(
      [
        doc("/same"),
        doc("/resized"),
        doc("/failed", { status: "failed" }),
        doc("/untimed", { modifiedAt: undefined as never }),
        doc("/gone"),
        doc("/gone-already", { status: "stale" }),
      ],
      [
        { origin: "/same", sizeBytes: 10, modifiedAt: 100 },
        { origin: "/resized", sizeBytes: 11, modifiedAt: 100 },
        { origin: "/failed", sizeBytes: 10, modifiedAt: 100 },
        { origin: "/untimed", sizeBytes: 10, modifiedAt: 100 },
        { origin: "/new", sizeBytes: 1 },
      ],
    );
    expect([...diff.unchanged]).toEqual(["/same"]);
    expect([...diff.toRead]).toEqual(["/resized", "/failed", "/untimed", "/new"]);
    expect(diff.stale.map((d) => d.origin)).toEqual(["/gone"]);
  });
});

describe("shouldPromptRecalibrate", () => {
  it.each([
    [0, 900, 1000, false],
    [3, 1, 1_000_000, true],
    [2, 149, 1000, false],
    [2, 150, 1000, true],
    [1, 10, 0, false],
  ])("%i changed, %i of %i characters → %s", (changed, run, total, expected) => {
    expect(shouldPromptRecalibrate(changed, run, total)).toBe(expected);
  });
});

describe("paths and labels", () => {
  it.each([
    ["/x/docs/a.txt", "/x/docs", true],
    ["/x/docs2/a.txt", "/x/docs", false],
    ["/x/docs", "/x/docs", false],
    ["C:\\x\\docs\\a.txt", "C:\\x\\docs", true],
    ["C:\\x\\docs2\\a.txt", "C:\\x\\docs", false],
    ["/x/docs/a.txt", "/x/docs/", true],
  ])("%s inside %s → %s", (path, folder, expected) => {
    expect(isInsideFolder(path, folder)).toBe(expected);
  });

  it("marks a local-only label", () => {
    expect(routedCollectionLabel("docs", true)).toBe("docs (local-only)");
    expect(routedCollectionLabel("docs", false)).toBe("docs");
  });
});

describe("artifactIsEvidence", () => {
  const long = "x".repeat(40);
  it.each([
    ["generated text", { type: "generated_text", content: long }, true],
    ["composed output", { type: "composed_output", content: ` ${long} ` }, true],
    ["too short", { type: "generated_text", content: "x".repeat(39) }, false],
    ["another kind", { type: "screenshot", content: long }, false],
    [
      "captured data",
      { type: "extracted_data", content: JSON.stringify({ captureKind: "cdp", rawContent: long }) },
      true,
    ],
    [
      "inferred data",
      { type: "extracted_data", content: JSON.stringify({ captureKind: "inferred", rawContent: long }) },
      false,
    ],
    [
      "data without raw text",
      { type: "extracted_data", content: JSON.stringify({ captureKind: "cdp", rawContent: "short", pad: long }) },
      false,
    ],
    ["data that is not JSON", { type: "extracted_data", content: `{${long}` }, false],
  ])("%s → %s", (_name, artifact, expected) => {
    expect(artifactIsEvidence(artifact)).toBe(expected);
  });
});
