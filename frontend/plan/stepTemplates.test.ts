import { describe, expect, it } from "vitest";
import type { PhaseOutput } from "./planTypes";
import { hasPlaceholders, substitutePlaceholders, substituteText } from "./stepTemplates";

function output(extractedData: Record<string, unknown>, rawContent?: string): PhaseOutput {
  const value: PhaseOutput = { phaseId: "p", extractedData, confidence: 1, captureKind: "deterministic" };
  if (rawContent !== undefined) value.rawContent = rawContent;
  return value;
}

const sources: Record<string, PhaseOutput> = {
  grand_total: output({ grand_total: "Grand total $1,234.50" }),
  price: output({ price: "3,5 kg" }),
  na: output({ na: "n/a" }),
  order_id: output({ total: "42.00", empty: "", count: 3 }, "raw order page"),
  notes: output({ text: "\n   \n  First real line  \nsecond" }),
  two: output({ a: "1", b: "2" }),
  two_raw: output({ a: "1", b: "2" }, "the raw"),
  one_of_many: output({ a: "", b: "only", c: 5 }),
  numbers_only: output({ n: 5 }),
  big: output({ big: "Balance: -12,345,678.9 USD" }),
  vault: output({ order_id: "A-17" }),
  item: output({ url: "https://x.test/a" }),
};

describe("placeholder substitution of one text", () => {
  it.each<[string, string, string[], string[]]>([
    ["Total: {{grand_total | number || 0}}", "Total: 1234.50", ["{{grand_total | number || 0}}"], []],
    ["{{price | number}}", "3.5", ["{{price | number}}"], []],
    ["{{na | number}}", "{{na | number}}", [], ["{{na | number}}"]],
    ["{{big|number}}", "-12345678.9", ["{{big|number}}"], []],
    ["{{missing}}", "{{missing}}", [], ["{{missing}}"]],
    ["{{missing || n/a }}!", "n/a!", ["{{missing || n/a }}"], []],
    ["{{a || }}", "{{a || }}", [], ["{{a || }}"]],
    ["{{ order_id.total }}", "42.00", ["{{ order_id.total }}"], []],
    ["{{order_id.empty || none}}", "none", ["{{order_id.empty || none}}"], []],
    ["{{order_id.raw | upper}}", "RAW ORDER PAGE", ["{{order_id.raw | upper}}"], []],
    ["{{order_id.count}}", "{{order_id.count}}", [], ["{{order_id.count}}"]],
    ["{{order_id}}", "42.00", ["{{order_id}}"], []],
    ["{{notes | first_line | upper}}", "FIRST REAL LINE", ["{{notes | first_line | upper}}"], []],
    ["{{notes | shout | first_line}}", "First real line", ["{{notes | shout | first_line}}"], []],
    ["{{grand_total | digits}}", "123450", ["{{grand_total | digits}}"], []],
    ["{{two}}", '{"a":"1","b":"2"}', ["{{two}}"], []],
    ["{{two_raw}}", "the raw", ["{{two_raw}}"], []],
    ["{{one_of_many | lower}}", "only", ["{{one_of_many | lower}}"], []],
    ["{{numbers_only || -}}", "-", ["{{numbers_only || -}}"], []],
    ["{{vault.order_id}} / {{item.url}}", "A-17 / https://x.test/a", ["{{vault.order_id}}", "{{item.url}}"], []],
    ["{{ Grand_Total }}", "{{ Grand_Total }}", [], ["{{ Grand_Total }}"]],
    ["no braces {single} {{}}", "no braces {single} {{}}", [], []],
  ])("%s → %s", (text, expected, substituted, unresolved) => {
    const result = substituteText(text, sources);
    expect(result.text).toBe(expected);
    expect(result.substituted).toEqual(substituted);
    expect(result.unresolved).toEqual(unresolved);
  });

  it("reads a Map of sources as well as a record, and never prototype keys", () => {
    const map = new Map([["x", output({ x: "from map" })]]);
    expect(substituteText("{{x}}", map).text).toBe("from map");
    expect(substituteText("{{constructor}} {{toString}}", {}).unresolved).toEqual(["{{constructor}}", "{{toString}}"]);
  });
});

describe("substitutePlaceholders over params", () => {
  it("walks arrays and nested objects into a new structure, keeping other values", () => {
    const params = {
      text: "Order {{vault.order_id}}",
      rows: ["{{item.url}}", 3, null, { deep: ["{{missing}}"] }],
      flag: true,
    };
    const result = substitutePlaceholders(params, sources);
    expect(result.params).toEqual({
      text: "Order A-17",
      rows: ["https://x.test/a", 3, null, { deep: ["{{missing}}"] }],
      flag: true,
    });
    expect(result.substituted).toEqual(["{{vault.order_id}}", "{{item.url}}"]);
    expect(result.unresolved).toEqual(["{{missing}}"]);
    expect(params.text).toBe("Order {{vault.order_id}}");
  });

  it.each(["shell", "Exec", "code"])("never fills the program text of a %s step", (action) => {
    const params = {
      command: "echo {{vault.order_id}}",
      code: ["{{item.url}}"],
      script: "x",
      reason: "for {{vault.order_id}}",
    };
    const result = substitutePlaceholders(params, sources, { action });
    expect(result.params).toEqual({
      command: "echo {{vault.order_id}}",
      code: ["{{item.url}}"],
      script: "x",
      reason: "for A-17",
    });
    expect(result.withheld).toEqual(["{{vault.order_id}}", "{{item.url}}"]);
    expect(result.unresolved).toEqual(["{{vault.order_id}}", "{{item.url}}"]);
    expect(result.substituted).toEqual(["{{vault.order_id}}"]);
    expect(result.params.code).not.toBe(params.code);
  });

  it("treats a step whose params name a command type as a command step", () => {
    const result = substitutePlaceholders({ type: "exec", command: "{{item.url}}" }, sources, { action: "run" });
    expect(result.params.command).toBe("{{item.url}}");
    expect(result.withheld).toEqual(["{{item.url}}"]);
  });

  it("fills a navigate step's command, which is an address there", () => {
    expect(substitutePlaceholders({ command: "{{item.url}}" }, sources, { action: "navigate" }).params).toEqual({
      command: "https://x.test/a",
    });
  });
});

describe("hasPlaceholders", () => {
  it.each<[unknown, boolean]>([
    [{ a: "x", b: [1, { c: "{{deep}}" }] }, true],
    [{ a: "{{ a.b c | trim || x }}" }, true],
    [{ a: "{ {x} }", b: 5 }, false],
    [["{{x}}"], true],
    [null, false],
  ])("%j → %s", (params, expected) => {
    expect(hasPlaceholders(params)).toBe(expected);
  });
});
