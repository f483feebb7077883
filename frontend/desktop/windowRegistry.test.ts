import { describe, expect, it } from "vitest";
import { screenShareRefusal } from "./windowRegistry";

const named = (name: string, message: string) => Object.assign(new Error(message), { name });

describe("screenShareRefusal", () => {
  it.each<[string, unknown, string]>([
    [
      "a name in the table reads its plain reason",
      named("NotAllowedError", "Permission denied"),
      "sharing was refused or cancelled",
    ],
    ["a DOMException by its name", new DOMException("x", "AbortError"), "the picker was closed"],
    // What this machine's webview answers in a click: it has nothing to share.
    [
      "the webview's refusal without a source",
      named("OverconstrainedError", "Invalid constraint"),
      "no capture source is available",
    ],
    [
      "a picker asked outside a click",
      named("InvalidStateError", "getDisplayMedia must be called from a user gesture handler."),
      "the picker opens only from a click",
    ],
    // A name outside the table is not known to mean a missing source: its own text is the reason.
    [
      "an Error of no listed name",
      new Error("This window offers no screen capture picker."),
      "This window offers no screen capture picker.",
    ],
    ["a TypeError", new TypeError("undefined is not a function"), "undefined is not a function"],
    ["a plain record with a message", { name: "SecurityError", message: "  blocked by policy " }, "blocked by policy"],
    ["a rejected string", "the share portal is not running", "the share portal is not running"],
    ["a name the table lacks and no text", named("SecurityError", ""), "no capture source is available"],
    ["nothing at all", undefined, "no capture source is available"],
    ["an inherited name is not a listed one", named("toString", ""), "no capture source is available"],
  ])("%s", (_case, error, reason) => {
    expect(screenShareRefusal(error)).toBe(`Screen sharing is not available here: ${reason}`);
  });
});
