import { describe, expect, it } from "vitest";
import { redactSecrets } from "../extract/redaction";
import { detectCadence } from "./cadence";
import { chunkText } from "./chunking";
import { normaliseName, normaliseSystemName, prepassExtract } from "./prepass";

const extract = (text: string, known: string[] = []) => prepassExtract("d1", "SOP.md", text, "h1", known, 7);
const names = (text: string, kind: string) =>
  extract(text)
    .entities.filter((e) => e.kind === kind)
    .map((e) => e.name);

describe("names", () => {
  it.each([
    ["The Month-End  Close!", "month end close"],
    ["an Invoice", "invoice"],
    ["  A/R  ", "a r"],
  ])("normaliseName(%j) = %j", (name, expected) => {
    expect(normaliseName(name)).toBe(expected);
  });

  it.each([
    ["https://www.NetSuite.com/app", "netsuite"],
    ["EXCEL.EXE", "excel"],
    ["bill.com", "bill"],
    ["Power BI", "power bi"],
    ["comcast", "comcast"],
  ])("normaliseSystemName(%j) = %j", (name, expected) => {
    expect(normaliseSystemName(name)).toBe(expected);
  });
});

describe("cadence", () => {
  it.each([
    ["Run it every morning", "daily"],
    ["by EOD", "daily"],
    ["each Friday we send it", "weekly"],
    ["at month-end", "monthly"],
    ["on the first business day of the month", "monthly"],
    ["the quarterend pack", "quarterly"],
    ["whenever a customer writes", "event"],
    ["ad-hoc requests", "event"],
    ["weekly, then monthly", "weekly"],
    ["no rhythm here; eodx", undefined],
  ])("%j → %s", (text, cadence) => {
    expect(detectCadence(text)).toBe(cadence);
  });
});

describe("chunkText", () => {
  it("keeps a short text whole", () => {
    expect(chunkText("abc")).toEqual([{ text: "abc", offset: 0 }]);
  });

  it("cuts 13,000 characters into three chunks overlapping by 200", () => {
    const chunks = chunkText("x".repeat(13_000));
    expect(chunks.map((c) => c.offset)).toEqual([0, 5800, 11600]);
    expect(chunks.map((c) => c.text.length)).toEqual([6000, 6000, 1400]);
  });

  it("ends a chunk after the last line break in its last 15 %", () => {
    const text = `${"a".repeat(5500)}\n${"b".repeat(3000)}`;
    const chunks = chunkText(text);
    expect(chunks[0].text).toBe(`${"a".repeat(5500)}\n`);
    expect(chunks[1].offset).toBe(5301);
    expect(chunks.at(-1)!.text.endsWith("b")).toBe(true);
  });
});

describe("prepass", () => {
  const SOP = [
    "Month-End Close",
    "",
    "1. Open NetSuite and export the trial balance",
    "2. Reconcile the bank statement in Excel",
    "",
    "3. Post adjusting entries",
    "4. Send the Variance Report to the Controller",
    "5. Archive the pack",
    "",
    "Notes follow here.",
  ].join("\n");

  it("a title-case heading and five numbered steps: a monthly process and a process entity", () => {
    const result = extract(SOP);
    expect(result).toMatchObject({ documentId: "d1", hash: "h1", level: "prepass", createdAt: 7 });
    expect(result.processes).toHaveLength(1);
    const [process] = result.processes;
    expect(process).toMatchObject({
      name: "Month-End Close",
      purpose: "Month-End Close as documented in SOP.md",
      cadence: "monthly",
      trigger: 'monthly (from "SOP.md")',
      quote: "Month-End Close",
      charOffset: 0,
      inferred: false,
    });
    expect(process.steps.map((s) => s.description)).toEqual([
      "Open NetSuite and export the trial balance",
      "Reconcile the bank statement in Excel",
      "Post adjusting entries",
      "Send the Variance Report to the Controller",
      "Archive the pack",
    ]);
    expect(process.steps[0]).toMatchObject({
      systemName: "NetSuite",
      quote: "1. Open NetSuite and export the trial balance",
      charOffset: 17,
    });
    expect(process.systems).toEqual(["NetSuite", "Excel"]);
    expect(result.entities).toContainEqual(expect.objectContaining({ kind: "process", name: "Month-End Close" }));
  });

  it.each([
    ["two steps give no process", "Weekly Report\n- one\n- two\n", 0],
    ["three do, named after the document without a heading", "- one\n- two\n- three", 1],
  ])("%s", (_name, text, count) => {
    const result = extract(text);
    expect(result.processes).toHaveLength(count);
    if (count)
      expect(result.processes[0]).toMatchObject({ name: "Procedure in SOP", trigger: "manual", inferred: true });
  });

  it.each([
    ["the document's first sentence", "We export from NetSuite. Then more.", "We export from NetSuite."],
    ["a sentence after another", "Intro text. We export from NetSuite. Then more.", "We export from NetSuite."],
    ["a line after a break", "Intro\nWe export from NetSuite", "We export from NetSuite"],
    ["a system at offset 0", "NetSuite holds the ledger. Then more.", "NetSuite holds the ledger."],
  ])("quotes the whole sentence of a system named in %s", (_name, text, quote) => {
    expect(extract(text).entities.find((e) => e.kind === "system")?.quote).toBe(quote);
  });

  it("names a system only where it stands alone, as written, quoting its sentence", () => {
    const result = extract("Intro text. We export from NetSuite. Then more.");
    expect(result.entities.find((e) => e.kind === "system")).toEqual({
      kind: "system",
      name: "NetSuite",
      quote: "We export from NetSuite.",
      charOffset: 27,
    });
    expect(names("We keep NetSuites here.", "system")).toEqual([]);
    expect(names("Open the ledger in Acme Books.", "system")).toEqual([]);
    expect(extract("Open the ledger in Acme Books.", ["acme books"]).entities[0].name).toBe("Acme Books");
  });

  it("takes a web address's host as a system, the address as its alias", () => {
    const [entity] = extract("Log in at https://www.portal.example.com:8443/login?x=1 daily").entities.filter(
      (e) => e.kind === "system",
    );
    expect(entity).toMatchObject({
      name: "portal.example.com",
      aliases: ["https://www.portal.example.com:8443/login?x=1"],
    });
    expect(names("See http://ann:pw@files.example.org/x now", "system")).toEqual(["files.example.org"]);
  });

  it("finds roles, teams, deliverables and metrics, without leading articles or one-word deliverables", () => {
    const text =
      "The AP Clerk asks the Finance Team for the Weekly Cash Report. Our Gross Margin fell. A Report came. " +
      "The Very Long Named Thing Report was late.";
    expect(names(text, "role")).toEqual(["AP Clerk"]);
    expect(names(text, "team")).toEqual(["Finance Team"]);
    expect(names(text, "deliverable")).toEqual(["Weekly Cash Report"]);
    expect(names(text, "metric")).toEqual(["Gross Margin"]);
  });

  it("reads acronyms both ways, and goals and policies by line", () => {
    const text = [
      "Our Accounts Payable (AP) team and the SLA (Service Level Agreement) matter.",
      "Our goal is to close the books within three days.",
      "Invoices must be approved within 5 business days.",
      "Short must.",
    ].join("\n");
    const result = extract(text);
    expect(result.entities.filter((e) => e.kind === "term")).toEqual([
      expect.objectContaining({ name: "AP", aliases: ["Accounts Payable"], summary: "Accounts Payable" }),
      expect.objectContaining({ name: "SLA", aliases: ["Service Level Agreement"] }),
    ]);
    expect(result.entities.filter((e) => e.kind === "goal").map((e) => e.name)).toEqual([
      "Our goal is to close the books within three days.",
    ]);
    expect(result.entities.find((e) => e.kind === "policy")).toMatchObject({
      name: "Invoices must be approved within 5 business days.",
      inferred: true,
    });
  });

  it("quotes no sentence that held a masked secret", () => {
    const text = redactSecrets(
      [
        "Log in to NetSuite; my password for the portal is Hunter2Secret! Then check https://portal.example.com now.",
        "Our goal is to rotate the PIN: 4821 within three days.",
        "",
        "# Monthly Close Process",
        "1. Open Excel",
        "2. Type password is Hunter2Secret! in the box",
        "3. Email finance",
      ].join("\n"),
    ).text;
    const result = extract(text);
    const quotes = [
      ...result.entities.map((e) => e.quote),
      ...result.processes.flatMap((p) => [p.quote, ...p.steps.map((step) => step.quote ?? "")]),
    ];
    expect(quotes.filter((quote) => quote.includes("[REDACTED"))).toEqual([]);
    expect(result.processes[0].steps.map((step) => step.quote)).toEqual([
      "1. Open Excel",
      undefined,
      "3. Email finance",
    ]);
    expect(names(text, "system")).not.toContain("NetSuite");
  });

  it("keeps each kind and name once", () => {
    expect(names("Excel here. excel there. EXCEL everywhere.", "system")).toEqual(["Excel"]);
  });
});
