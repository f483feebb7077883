import { describe, expect, it } from "vitest";
import { environmentError, environmentErrorCode } from "./environmentErrors";

describe("environmentErrorCode", () => {
  it.each([
    [environmentError("environment_not_found", "env_1").message, "environment_not_found"],
    ["environment_bridge_denied: the user denied file_read on notes", "environment_bridge_denied"],
    ["environment_bridge_denied", "environment_bridge_denied"],
    ["missing_environment_target: no workspace id resolves", "missing_environment_target"],
    ["environment_bridge_denied_later: not a code", null],
    ["environment_unknown: a prefix without its code", null],
    ["the browser closed: environment_not_ready", null],
    ["", null],
  ])("%j → %s", (message, code) => {
    expect(environmentErrorCode(message)).toBe(code);
  });
});
