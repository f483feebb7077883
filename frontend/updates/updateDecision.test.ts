import { describe, expect, it } from "vitest";
import { decideUpdate, installerMetadataOf, isNewerVersion } from "./updateDecision";

const INSTALLED = "2026-06-01T10:00:00.000Z";
const watermark = {
  lastModified: "Mon, 01 Jun 2026 12:00:00 GMT",
  etag: '"a1"',
  contentLength: 100,
  seenAt: INSTALLED,
};

describe("decideUpdate", () => {
  it.each([
    [
      "a fresh install whose installer predates it, manifest not newer: up to date",
      {
        watermark: null,
        installer: { lastModified: "Sun, 31 May 2026 09:00:00 GMT", etag: '"a1"' },
        manifestVersion: "0.8.8",
      },
      { update: false, degraded: false },
    ],
    [
      "an installer uploaded after the watermark: date",
      { watermark, installer: { lastModified: "Tue, 02 Jun 2026 08:00:00 GMT" }, manifestVersion: null },
      { update: true, reason: "date", degraded: false },
    ],
    [
      "no last-modified, etag changed since the watermark: fingerprint",
      { watermark, installer: { etag: '"b2"', contentLength: 100 }, manifestVersion: null },
      { update: true, reason: "fingerprint", degraded: false },
    ],
    [
      "no last-modified, length changed: fingerprint",
      { watermark, installer: { etag: '"a1"', contentLength: 101 }, manifestVersion: null },
      { update: true, reason: "fingerprint", degraded: false },
    ],
    [
      "no watermark: no fingerprint change can be seen",
      { watermark: null, installer: { etag: '"b2"' }, manifestVersion: null },
      { update: false, degraded: false },
    ],
    [
      "manifest v0.9.0 against 0.8.8: version",
      { watermark: null, installer: {}, manifestVersion: "v0.9.0" },
      { update: true, reason: "version", degraded: false },
    ],
    [
      "no metadata at all and no newer version: degraded",
      { watermark: null, installer: {}, manifestVersion: "0.8.8" },
      { update: false, degraded: true },
    ],
    [
      "an unreadable last-modified counts as none",
      { watermark, installer: { lastModified: "yesterday", etag: '"a1"', contentLength: 100 }, manifestVersion: null },
      { update: false, degraded: false },
    ],
  ])("%s", (_name, input, expected) => {
    expect(decideUpdate({ installDate: INSTALLED, currentVersion: "0.8.8", ...input })).toEqual(expected);
  });
});

describe("isNewerVersion", () => {
  it.each([
    ["v0.9.0", "0.8.8", true],
    ["V0.8.9", "0.8.8", true],
    ["0.8.8", "0.8.8", false],
    ["0.8", "0.8.0", false],
    ["0.8.8.1", "0.8.8", true],
    ["1.x", "0.8.8", false],
    ["0.10.0", "0.9.9", true],
    ["", "0.8.8", false],
    ["0.9.0", "unknown", false],
    ["0.7.9", "0.8.8", false],
  ])("%s over %s", (candidate, current, expected) => {
    expect(isNewerVersion(candidate, current)).toBe(expected);
  });
});

describe("installerMetadataOf", () => {
  it("reads headers in any case, skipping empty values and a length that is not a number", () => {
    expect(
      installerMetadataOf({ "Last-Modified": " Tue, 02 Jun 2026 08:00:00 GMT", ETag: "", "content-length": "12a" }),
    ).toEqual({
      lastModified: "Tue, 02 Jun 2026 08:00:00 GMT",
    });
    expect(installerMetadataOf({ etag: '"x"', "CONTENT-LENGTH": "42" })).toEqual({ etag: '"x"', contentLength: 42 });
  });
});
