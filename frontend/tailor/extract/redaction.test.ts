import { describe, expect, it } from "vitest";
import { extractText } from "./extractText";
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

  // A value is masked whole whatever its length: nothing of it may reach the corpus in clear.
  describe.each([
    [
      "credential assignment",
      (value: string) => `ACCESS_TOKEN=${value}`,
      "ACCESS_TOKEN: [REDACTED credential assignment]",
    ],
    ["password line", (value: string) => `password: ${value}`, "password: [REDACTED credential assignment]"],
    [
      "connection string",
      // A quote inside keeps the assignment pattern off, so the connection string's own reach shows.
      (value: string) => `Server=db1;Database=x;Pwd=x"${value};`,
      "Server: [REDACTED connection string];",
    ],
    [
      "url password",
      (value: string) => `https://user:${value}@host/x`,
      "https://[REDACTED url with credentials]@host/x",
    ],
    [
      "private key",
      (value: string) => `-----BEGIN RSA PRIVATE KEY-----\n${value}\n-----END RSA PRIVATE KEY-----`,
      "[REDACTED private key]",
    ],
  ])("a %s", (_kind, write, expected) => {
    it.each([4, 512, 600, 5000, 1 << 20])("with a value of %i characters is masked whole", (length) => {
      const value = "A".repeat(length - 3) + "END";
      expect(redactSecrets(write(value))).toEqual({ text: expected, masked: 1 });
    });
  });

  it("masks a long JWT in a JSON file whole, signature included", async () => {
    const signature = "S".repeat(400) + "TAILSIG";
    const token = `eyJhbGciOiJIUzI1NiJ9.${"p".repeat(600)}.${signature}`;
    const extracted = await extractText(new TextEncoder().encode(JSON.stringify({ access_token: token })), "json");
    expect(redactSecrets(extracted.text)).toEqual({
      text: "access_token: [REDACTED credential assignment]",
      masked: 1,
    });
    expect(redactSecrets(`id ${token}`)).toEqual({ text: "id [REDACTED jwt]", masked: 1 });
  });

  it.each([
    ["begin markers without an end", "-----BEGIN RSA PRIVATE KEY-----\n".repeat(1 << 15)],
    ["token starts without dots", "eyJ-".repeat(1 << 18)],
  ])("leaves a megabyte of %s as it is", (_name, text) => {
    expect(redactSecrets(text)).toEqual({ text, masked: 0 });
  });
});
