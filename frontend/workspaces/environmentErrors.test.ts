import { describe, expect, it } from "vitest";
import { environmentError, environmentErrorCode, startFailureMessage } from "./environmentErrors";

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

describe("startFailureMessage", () => {
  it.each([
    ["launch /usr/bin/chromium: no display", "environment_start_failed: launch /usr/bin/chromium: no display"],
    [
      "environment_resource_limit: no free workspace port left.",
      "environment_resource_limit: no free workspace port left.",
    ],
    // Any workspace error stays, also one the code list does not hold.
    ["environment_gateway_closed: the pipe ended", "environment_gateway_closed: the pipe ended"],
    // Codes that do not begin with "environment_" are not start errors of their own.
    [
      "driver_action_unsupported: no execution driver for 'x'",
      "environment_start_failed: driver_action_unsupported: no execution driver for 'x'",
    ],
    [
      "missing_environment_target: no workspace id resolves",
      "environment_start_failed: missing_environment_target: no workspace id resolves",
    ],
    ["Environment_not_found: capitalised", "environment_start_failed: Environment_not_found: capitalised"],
    ["", "environment_start_failed: "],
  ])("%j → %j", (message, shown) => {
    expect(startFailureMessage(message)).toBe(shown);
  });
});
