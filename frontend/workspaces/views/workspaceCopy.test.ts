import { describe, expect, it } from "vitest";
import { auditTone, formatSize, relativeTime } from "./workspaceCopy";

const NOW = Date.parse("2026-03-01T10:00:00.000Z");

describe("the panel's formatters", () => {
  it.each([
    [NOW, "just now"],
    [NOW - 59_999, "just now"],
    [NOW - 60_000, "1m ago"],
    [NOW - 59 * 60_000 - 59_999, "59m ago"],
    [NOW - 3_600_000, "1h ago"],
    [NOW - 86_399_999, "23h ago"],
    [NOW - 86_400_000, "1d ago"],
    [new Date(NOW - 3 * 86_400_000).toISOString(), "3d ago"],
    [NOW + 1, ""],
    ["yesterday-ish", ""],
    [undefined, ""],
  ])("relative time of %s", (when, text) => {
    expect(relativeTime(when, NOW)).toBe(text);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1024 * 1024, "1.00 MB"],
    [5.5 * 1024 * 1024, "5.50 MB"],
  ])("size of %d bytes", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    ["browser_closed", "amber"],
    ["recovery_failed", "amber"],
    ["bridge_revoked", "violet"],
    ["bridgeless", "violet"],
    ["started", "plain"],
  ])("audit event %s reads %s", (type, tone) => {
    expect(auditTone(type)).toBe(tone);
  });
});
