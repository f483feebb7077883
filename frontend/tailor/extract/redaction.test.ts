import { describe, expect, it } from "vitest";
import { redactSecrets } from "./redaction";

const pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\nabc=\n-----END RSA PRIVATE KEY-----";
const jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";

describe("redactSecrets", () => {
  it.each([
    ["private key", `key:\n${pem}\nend`, "key:\n[REDACTED private key]\nend"],
    ["credential assignment", "password = hunter22", "password: [REDACTED credential assignment]"],
    ["credential, quoted", 'client_secret: "s3cr3tvalue"', "client_secret: [REDACTED credential assignment]"],
    ["api key", "use sk-proj-abcdefghijklmnop1234 now", "use [REDACTED api key] now"],
    ["aws key", "id AKIAABCDEFGHIJKLMNOP.", "id [REDACTED aws key]."],
    ["google key", `k AIza${"a".repeat(35)}`, "k [REDACTED google key]"],
    ["github token", `t ghp_${"A1".repeat(18)}`, "t [REDACTED github token]"],
    ["slack token", "xoxb-1234567890-abc", "[REDACTED slack token]"],
    ["jwt", `token ${jwt}`, "token [REDACTED jwt]"],
    ["bearer token", "Authorization: Bearer abcdefghijklmnop123", "Authorization: [REDACTED bearer token]"],
    ["url with credentials", "https://user:pw@host/x", "https://[REDACTED url with credentials]@host/x"],
    ["connection string", "Server=db1;Database=x;Pwd=abc;", "Server: [REDACTED connection string];"],
  ])("masks a %s", (_kind, text, expected) => {
    expect(redactSecrets(text)).toEqual({ text: expected, masked: 1 });
  });

  it.each([
    ["a 3-character password", "password = abc"],
    ["a PEM begin without end", "-----BEGIN PRIVATE KEY-----\nabc"],
    ["a short provider key", "sk-short"],
    ["an AWS prefix too short", "AKIA1234"],
    ["a word ending in sk", "task-abcdefghijklmnopqrstu"],
    ["a bearer word", "the bearer of news"],
    ["a URL without password", "https://user@host/x"],
    ["a connection string without password", "Server=db1;Database=x"],
    ["a JWT of short segments", "eyJhbGc.abc.def"],
  ])("leaves %s", (_name, text) => {
    expect(redactSecrets(text)).toEqual({ text, masked: 0 });
  });

  it("masks a labelled key once, as a credential assignment", () => {
    expect(redactSecrets("api_key: sk-live-abcdefghijklmnop1234")).toEqual({
      text: "api_key: [REDACTED credential assignment]",
      masked: 1,
    });
  });
});
