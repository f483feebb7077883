import { describe, expect, it } from "vitest";
import { MAX_EXTRACT_CHARS, extractText } from "./extractText";

const eml = (text: string) => new TextEncoder().encode(text.replace(/\n/g, "\r\n"));

const headers =
  "From: Ann <ann@example.com>\nTo: bob@example.com\nCc: c@example.com\nDate: Mon, 1 Jun 2026 10:00:00 +0000\nSubject: Close\nX-Other: no\n";

describe("e-mail files", () => {
  it.each([
    [
      "quoted-printable UTF-8",
      `${headers}Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\nCaf=C3=A9 m=\neeting`,
      "Café meeting",
    ],
    [
      "base64 in a nested multipart, text preferred over HTML",
      `${headers}MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=outer\n\n--outer\nContent-Type: multipart/alternative; boundary=inner\n\n--inner\nContent-Type: text/html\n\n<p>html</p>\n--inner\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n${Buffer.from("Grüße aus Bern").toString("base64")}\n--inner--\n--outer--\n`,
      "Grüße aus Bern",
    ],
    [
      "HTML only",
      `${headers}Content-Type: text/html; charset=utf-8\n\n<div>Hello <b>there</b></div><script>x()</script>`,
      "Hello there",
    ],
  ])("reads %s", async (_name, message, body) => {
    const result = await extractText(eml(message), "eml");
    expect(result.method).toBe("email");
    expect(result.text).toBe(
      "From: Ann <ann@example.com>\nTo: bob@example.com\nCc: c@example.com\n" +
        `Date: Mon, 1 Jun 2026 10:00:00 +0000\nSubject: Close\n\n${body}`,
    );
  });

  const msgBytes = (runs: string[]) => {
    const text = runs.join("\u0001\u0002");
    const bytes = new Uint8Array(text.length * 2);
    for (let i = 0; i < text.length; i++) bytes[i * 2] = text.charCodeAt(i);
    return bytes;
  };

  it("keeps the readable runs of a .msg", async () => {
    const result = await extractText(
      msgBytes(["short", "The quarterly close starts on Monday morning", "Please send the numbers by noon today"]),
      "msg",
    );
    expect(result).toMatchObject({
      method: "email",
      detail: "partial (.msg readable runs only)",
      text: "The quarterly close starts on Monday morning\nPlease send the numbers by noon today",
    });
  });

  it("keeps a readable run of megabytes, cut at the cap", async () => {
    const result = await extractText(msgBytes(["a run ".repeat(1_500_000), "x"]), "msg");
    expect(result).toMatchObject({ method: "email", truncated: true });
    expect(result.text).toHaveLength(MAX_EXTRACT_CHARS);
  });

  it("refuses a .msg without enough readable text", async () => {
    expect((await extractText(msgBytes(["tiny", "bits"]), "msg")).error).toBe(
      "Outlook .msg — body not recoverable without a parser; export as .eml",
    );
  });
});
