import { describe, expect, it } from "vitest";
import { DEFAULT_RUNTIME_BASE_URL, normalizeCompatBaseUrl, normalizeRuntimeBaseUrl, runtimeHostRoot } from "./baseUrls";

describe("normalizeRuntimeBaseUrl", () => {
  it.each([
    ["localhost:8088", "http://localhost:8088/v1"],
    ["http//192.168.1.20:8088/v1/chat/completions/", "http://192.168.1.20:8088/v1"],
    ["HTTPS//box.lan/v1", "https://box.lan/v1"],
    ["https://box.lan/api/healthz", "https://box.lan/api/v1"],
    ["http://h:1/v1/models", "http://h:1/v1"],
    ["http://h:1/READY", "http://h:1/v1"],
    ["http://h:1/V1", "http://h:1/V1"],
    ["   ", DEFAULT_RUNTIME_BASE_URL],
    ["", DEFAULT_RUNTIME_BASE_URL],
  ])("%j → %j", (input, expected) => {
    expect(normalizeRuntimeBaseUrl(input)).toBe(expected);
  });

  it("treats a non-text as blank and gives the host root without /v1", () => {
    expect(normalizeRuntimeBaseUrl(undefined)).toBe(DEFAULT_RUNTIME_BASE_URL);
    expect(runtimeHostRoot("localhost:8088/")).toBe("http://localhost:8088");
  });
});

describe("normalizeCompatBaseUrl", () => {
  it.each([
    ["localhost:1234", "http://localhost:1234/v1"],
    ["http://host/api/", "http://host/api"],
    ["https://host/v1/models", "https://host/v1"],
    ["https//host/v1/chat/completions", "https://host/v1"],
    ["http://host/", "http://host/v1"],
    ["  ", ""],
  ])("%j → %j", (input, expected) => {
    expect(normalizeCompatBaseUrl(input)).toBe(expected);
  });
});
