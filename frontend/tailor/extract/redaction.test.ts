import { describe, expect, it } from "vitest";
import { extractText } from "./extractText";
import { redactSecrets } from "./redaction";

/** A small deterministic generator: the seed is printed with a failing case. */
function generator(seed: number) {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) % 2147483648);
  const pick = <T>(items: readonly T[]) => items[next() % items.length];
  const word = (alphabet: string, min: number, max: number) =>
    Array.from({ length: min + (next() % (max - min + 1)) }, () => pick([...alphabet])).join("");
  return { next, pick, word };
}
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

  const CREDENTIAL = "[REDACTED credential assignment]";

  it.each([
    ["a password in plain words", "My password for the portal is Hunter2Secret!", `My ${CREDENTIAL}`],
    ["a password that was", "The Password was Winter2024 until May.", `The ${CREDENTIAL} until May.`],
    ["a passcode with a colon after words", "door passcode for lab: 7781x", `door passcode for lab: ${CREDENTIAL}`],
    ["a PIN", "Card PIN is 4821.", `Card ${CREDENTIAL}`],
    ["a PIN after a colon", "PIN: 4821", `PIN: ${CREDENTIAL}`],
    ["a passphrase said", "the passphrase is 'open sesame now'", `the ${CREDENTIAL}`],
    ["a quoted value whole", "password = 'correct horse battery staple'", `password: ${CREDENTIAL}`],
    ["a quoted value of a short first word", 'passphrase: "my long pass phrase here"', `passphrase: ${CREDENTIAL}`],
    ["a quoted value after is, then more", 'password is "a b c d" ok', `${CREDENTIAL} ok`],
    ["three words, then is", "password of my bank is 12345678", CREDENTIAL],
    ["an is that is one of the words", "password is is abcdef", CREDENTIAL],
  ])("masks %s", (_name, text, expected) => {
    expect(redactSecrets(text)).toEqual({ text: expected, masked: 1 });
  });

  it.each([
    ["four words before is", "password of my old bank is 12345678"],
    ["a lower-case pin", "pin is 12345678"],
    ["a PIN of three characters", "PIN is 123"],
    ["a word that only begins with password", "passwords are 12345678"],
    ["a value on the next line", "password is\nHunter2Secret!"],
    ["a passcode assigned with =, not said", "passcode = 12"],
    ["a quoted value of three characters", "password = 'abc'"],
  ])("leaves %s", (_name, text) => {
    expect(redactSecrets(text)).toEqual({ text, masked: 0 });
  });

  it.each([
    `secret: ${CREDENTIAL}`,
    `password is ${CREDENTIAL}`,
    `My ${CREDENTIAL}`,
    "Authorization: [REDACTED bearer token]",
    "https://[REDACTED url with credentials]@host/x",
    "Server: [REDACTED connection string];",
    "[REDACTED api key] [REDACTED jwt] [REDACTED private key]",
  ])("leaves what it masked as it is: %s", (text) => {
    expect(redactSecrets(text)).toEqual({ text, masked: 0 });
  });

  // Megabytes of one run of a token's characters: one token, masked whole, or none at all.
  const MB8 = 8_000_000;
  const run = (unit: string) => unit.repeat(Math.ceil(MB8 / unit.length));
  it.each([
    ["sk-", run("sk-"), "[REDACTED api key]"],
    ["xoxb-", run("xoxb-"), "[REDACTED slack token]"],
    ["password=", run("password="), "password: [REDACTED credential assignment]"],
    ["eyJ with its dots", `${run("eyJ")}.${"a".repeat(10)}.${run("b")}`, "[REDACTED jwt]"],
    ["eyJ", run("eyJ"), null],
    ["ghp_", run("ghp_"), null],
    ["Bearer ", run("Bearer "), null],
  ])("redacts 8 MB of %s runs without throwing", (_name, text, expected) => {
    expect(redactSecrets(text)).toEqual(expected === null ? { text, masked: 0 } : { text: expected, masked: 1 });
  });

  it.each([
    ["a URL user without its at sign", `x://u:${"p".repeat(8_000_000)}`],
    ["a connection string's password run", `Server=a;Password=${"p".repeat(8_000_000)}`],
    ["JWT dots without segments", "eyJaaaaaaaa.".repeat(700_000)],
    ["passwords said without values", "password for the portal is ".repeat(300_000)],
    ["an unclosed quote after each password", "password = 'abc ".repeat(500_000)],
  ])("reads 8 MB of %s without throwing", (_name, text) => {
    expect(() => redactSecrets(text)).not.toThrow();
  });

  describe("a generated credential in plain words", () => {
    const SEED = 20261217;
    const KEYWORDS = ["password", "Password", "PASSWORD", "passcode", "PassCode", "passphrase", "PIN"];
    const FILLERS = ["for", "the", "portal", "my", "new", "bank", "door", "of", "VPN"];
    const SECRET_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*()-_=+[]{}<>?/.~";

    it("never survives redaction, and a second redaction changes nothing", () => {
      const { next, pick, word } = generator(SEED);
      for (let i = 0; i < 3000; i++) {
        const words = Array.from({ length: next() % 4 }, () => pick(FILLERS));
        const connector = pick([" is ", " was ", ": ", " IS ", ":"]);
        const quoted = next() % 3 === 0;
        const secret = quoted ? `${word(SECRET_CHARS, 2, 8)} ${word(SECRET_CHARS, 2, 8)}` : word(SECRET_CHARS, 4, 24);
        const value = quoted ? `"${secret}"` : secret;
        const before = pick(["", "Note: ", "My ", "The team's ", "ok. "]);
        const after = pick(["", ".", " until Friday", ", thanks", "\nnext line"]);
        const text = `${before}${[pick(KEYWORDS), ...words].join(" ")}${connector}${value}${after}`;
        const once = redactSecrets(text);
        const context = `seed ${SEED}, case ${i}: ${JSON.stringify(text)}`;
        expect(once.text.includes(secret), context).toBe(false);
        expect(once.masked, context).toBeGreaterThan(0);
        expect(redactSecrets(once.text), context).toEqual({ text: once.text, masked: 0 });
      }
    });
  });
});

describe("credentials kept in tables and quotes", () => {
  const SEED = 77_2026;
  const LABELS = ["Password", "password", "Wi-Fi password", "PIN", "API key", "Passcode", "Admin password", "Secret"];
  const WORDS = ["portal", "Ledger", "payroll", "Northwind", "vendor", "archive", "Harbour", "desk"];
  // Letters first and a digit in every word: no word of a secret is a word of the table around it.
  const CHARS = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!#$%*()-_=+.~";
  type Shape = (label: string, secret: string, other: string) => [extension: string, content: string];
  const SHAPES: [string, Shape][] = [
    [
      "an HTML header row",
      (label, secret, other) => [
        "html",
        `<table>\n  <tr><th>Service</th><th>${label}</th><th>Owner</th></tr>\n` +
          `  <tr><td>${other}</td><td>${secret}</td><td>Owner ${other}</td></tr>\n</table>`,
      ],
    ],
    [
      "an HTML header column",
      (label, secret, other) => [
        "html",
        `<table><tr><th>User</th><td>${other}</td></tr>\n\n<tr><th>${label}</th><td><p>${secret}</p></td></tr></table>`,
      ],
    ],
    [
      "an HTML table without header cells",
      (label, secret, other) => [
        "htm",
        `<table><tr><td>Service</td><td>${label}</td>\n<tr><td>${other}</td><td>${secret}</td></table>`,
      ],
    ],
    [
      "a Markdown header row",
      (label, secret, other) => ["md", `| Service | ${label} |\n|---|:---:|\n| ${other} | ${secret} |`],
    ],
    [
      "a Markdown label column",
      (label, secret, other) => [
        "md",
        `| Field | Value |\n|---|---|\n| Account | ${other} |\n| ${label} | ${secret} |`,
      ],
    ],
    [
      "a CSV header row",
      (label, secret, other) => ["csv", `Service,${label},Notes\n${other},"${secret}",kept ${other}`],
    ],
    ["a TSV label column", (label, secret, other) => ["tsv", `Field\tValue\nAccount\t${other}\n${label}\t${secret}`]],
    [
      "an HTML definition list",
      (label, secret, other) => [
        "html",
        `<dl><dt>Account</dt><dd>${other}</dd><dt>${label}</dt><dd>${secret}</dd></dl>`,
      ],
    ],
    ["a Markdown definition list", (label, secret, other) => ["md", `Account\n: ${other}\n\n${label}\n: ${secret}`]],
  ];
  const QUOTING = [
    ['"', '"'],
    ["'", "'"],
    ["\u201c", "\u201d"],
    ["\u2018", "\u2019"],
    ["\u201e", "\u201c"],
    ["\u00ab", "\u00bb"],
    ["\u00bb", "\u00ab"],
    ["\u2039", "\u203a"],
    ["\u300c", "\u300d"],
    ["`", "`"],
  ];

  const check = (text: string, secret: string, kept: string[], context: string) => {
    const once = redactSecrets(text);
    for (const part of secret.split(" ")) expect(once.text.includes(part), `${context}\n${once.text}`).toBe(false);
    for (const word of kept) expect(once.text, context).toContain(word);
    expect(once.masked, context).toBeGreaterThan(0);
    expect(redactSecrets(once.text), context).toEqual({ text: once.text, masked: 0 });
  };

  it.each(SHAPES)("masks every value of %s whole, and keeps its other words", async (shape, write) => {
    const { next, pick, word } = generator(SEED);
    for (let i = 0; i < 150; i++) {
      const secret = Array.from(
        { length: 1 + (next() % 3) },
        () => `${word("abcdefghjk", 2, 4)}${word(CHARS, 3, 12)}7`,
      ).join(" ");
      const other = pick(WORDS);
      const [extension, content] = write(pick(LABELS), secret, other);
      const { text } = await extractText(new TextEncoder().encode(content), extension);
      check(text, secret, [other], `seed ${SEED}, ${shape}, case ${i}: ${JSON.stringify(content)}`);
    }
  });

  it("masks a quoted value to its matching quote in every quoting style", () => {
    const { next, pick, word } = generator(SEED + 1);
    for (let i = 0; i < 2000; i++) {
      const [open, close] = pick(QUOTING);
      const secret = Array.from(
        { length: 2 + (next() % 3) },
        () => `${word("abcdefghjk", 2, 4)}${word(CHARS, 2, 8)}`,
      ).join(" ");
      const said = pick(["password is ", "Password: ", "my passphrase was ", "api_key = ", "Passcode for the lab: "]);
      const text = `${pick(["", "Note: ", "The "])}${said}${open}${secret}${close}${pick(["", ".", " until Friday"])}`;
      check(text, secret, [], `seed ${SEED + 1}, case ${i}: ${JSON.stringify(text)}`);
    }
  });

  it("leaves sentences that only speak of a password as written", () => {
    const { pick } = generator(SEED + 2);
    const SUBJECTS = ["The", "Your", "the", "A", "Note: the", "Each"];
    const KEYWORDS = ["password", "Password", "passcode", "passphrase", "PIN"];
    const MIDDLES = ["", " field", " you entered", " for the VPN", " on file", " of the portal"];
    const VERBS = ["is", "was", "IS"];
    const PREDICATES = [
      "required",
      "needed to log in",
      "wrong",
      "optional",
      "changed every 90 days",
      "too short",
      "not valid",
      "case-sensitive",
      "expired",
      "reset by the help desk",
      "at least 12 characters long",
      "incorrect",
      "missing",
      "stored encrypted",
      "the same as before",
      "never shared",
      "mandatory for new accounts",
    ];
    for (let i = 0; i < 2000; i++) {
      const text = `${pick(SUBJECTS)} ${pick(KEYWORDS)}${pick(MIDDLES)} ${pick(VERBS)} ${pick(PREDICATES)}${pick(["", ".", "!", ", so ask IT."])}`;
      expect(redactSecrets(text), `seed ${SEED + 2}, case ${i}: ${JSON.stringify(text)}`).toEqual({ text, masked: 0 });
    }
  });

  it.each([
    [
      "an HTML row",
      "<table><tr><td>Password</td><td>Hunter2Secret</td></tr></table>",
      "html",
      "| Password | [REDACTED credential assignment]",
    ],
    [
      "a Markdown row under its header",
      "| Service | Password |\n|---|---|\n| portal | Hunter2Secret |",
      "md",
      "| Service | Password |\n|---|---|\n| portal | [REDACTED credential assignment] |",
    ],
    ["typographic quotes", "password is \u201cHunter2 Secret\u201d", "txt", "[REDACTED credential assignment]"],
    ["prose about the field", "the password field is required", "txt", "the password field is required"],
    ["prose about the password", "the password is required", "txt", "the password is required"],
  ])("reads %s as it should", async (_name, content, extension, expected) => {
    const { text } = await extractText(new TextEncoder().encode(content), extension);
    expect(redactSecrets(text).text).toBe(expected);
  });
});
