import { describe, expect, it } from "vitest";
import { CREDENTIALS_REPLY_INVALID, type InvokeArgs, credentials } from "./native";

const answering =
  (reply: unknown) =>
  <T>(_cmd: string, _args?: InvokeArgs) =>
    Promise.resolve(reply as T);

describe("credentials read", () => {
  it.each([
    [
      "protected storage",
      { storage: "secret-service", message: "", keys: { google: "g", openai: "o" } },
      { google: "g", openai: "o" },
      true,
    ],
    [
      "memory for the session",
      { storage: "memory", message: "No keyring answered", keys: { anthropic: "a" } },
      { anthropic: "a" },
      false,
    ],
    [
      "entries that are no provider key or no text",
      { storage: "secret-service", keys: { google: 7, bridgeToken: "t", openRouter: "r" } },
      { openRouter: "r" },
      true,
    ],
  ])("reads %s", async (_name, reply, keys, persistent) => {
    expect(await credentials.getAll(answering(reply))).toEqual({ keys, persistent });
  });

  it.each([
    ["a bare map of keys", { google: "g" }],
    ["no reply", null],
    ["keys that are not an object", { storage: "memory", keys: "google" }],
  ])("refuses %s", async (_name, reply) => {
    await expect(credentials.getAll(answering(reply))).rejects.toThrow(CREDENTIALS_REPLY_INVALID);
  });
});
