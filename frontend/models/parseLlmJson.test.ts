import { describe, expect, it } from "vitest";
import { parseLlmJson, parseLlmJsonToText, readLlmJson, structuredReplyText } from "./parseLlmJson";
import { cutReplies } from "../testing/cutReplies";

describe("parseLlmJson ladder", () => {
  it.each([
    ["plain object", '{"a":1}', { a: 1 }],
    ["byte-order mark and spaces", '\uFEFF  {"a":1}  ', { a: 1 }],
    ["prose then a fenced block with a language word", 'Here is the plan:\n```json\n{"a":1}\n```', { a: 1 }],
    ["fence without language and trailing prose", "```\n[1,2]\n```\nHope this helps.", [1, 2]],
    ["object written as a JSON string", JSON.stringify(JSON.stringify({ a: { b: 2 } })), { a: { b: 2 } }],
    ["trailing commas", '{"a":[1,2,],}', { a: [1, 2] }],
    ["undefined values", '{"a": undefined, "b": [1, undefined]}', { a: null, b: [1, null] }],
    ["typographic quotes around keys", "{\u201Ca\u201D: 1}", { a: 1 }],
    [
      "prose on both sides, braces inside a string",
      'Sure! {"say":"use } and { freely","n":1} Done.',
      { say: "use } and { freely", n: 1 },
    ],
    ["single quotes repaired", "{'a': 'b'}", { a: "b" }],
  ])("%s", (_name, input, expected) => {
    expect(parseLlmJson(input, "test")).toEqual(expected);
  });

  it("a JSON string holding malformed JSON answers the string", () => {
    expect(parseLlmJson('"{not json"')).toBe("{not json");
  });

  it.each([
    ["null", "null", "Could not parse JSON (mission.compile). Preview: null"],
    ["empty reply", "", "Could not parse JSON (mission.compile). Preview: "],
  ])("%s fails with the label", (_name, input, message) => {
    expect(() => parseLlmJson(input, "mission.compile")).toThrow(message);
  });

  it("previews 280 characters of a long reply with line breaks as spaces", () => {
    const input = `${"no json here\n".repeat(80)}`;
    let message = "";
    try {
      parseLlmJson(input);
    } catch (error) {
      message = (error as Error).message;
    }
    expect(message.startsWith("Could not parse JSON. Preview: no json here no json here")).toBe(true);
    expect(message.endsWith("…")).toBe(true);
    expect(message).not.toContain("\n");
    const preview = message.slice("Could not parse JSON. Preview: ".length);
    expect(preview).toBe(`${input.slice(0, 280)}…`.replace(/\s+/g, " ").trim());
  });

  it("refuses a value that is not text", () => {
    expect(() => parseLlmJson(42, "x")).toThrow("parseLlmJson: expected string (x)");
    expect(() => parseLlmJson(42)).toThrow(/^parseLlmJson: expected string$/);
  });

  it("writes canonical compact JSON", () => {
    expect(parseLlmJsonToText('```json\n{ "a" : [1, 2,] }\n```')).toBe('{"a":[1,2]}');
  });
});

describe("parseLlmJson on replies cut off or without JSON", () => {
  it.each([
    ["an object cut off after a value", '{"a":1', { a: 1 }],
    ["a list cut off", "[1, 2, 3", [1, 2, 3]],
    ["a nested plan cut off inside a string", '{"phases":[{"name":"Op', { phases: [{ name: "Op" }] }],
    ["prose then a cut-off object", 'Here you go: {"steps": [1, 2', { steps: [1, 2] }],
  ])("repairs %s", (_name, input, expected) => {
    expect(parseLlmJson(input, "test")).toEqual(expected);
  });

  it.each([
    ["plain prose", "The plan is ready and looks good"],
    ["prose with commas", "First open the editor, then type the report, then save it."],
  ])("still refuses %s rather than answering a list of words", (_name, input) => {
    expect(() => parseLlmJson(input, "test")).toThrow(`Could not parse JSON (test). Preview: ${input}`);
  });
});

describe("a reply cut off before its end", () => {
  const plan = JSON.stringify({
    id: "plan_1",
    phases: [
      { id: "open", label: "Open the editor", steps: [{ id: "focus" }, { id: "copy" }] },
      { id: "mail", label: "Send the mail", steps: [{ id: "type" }] },
    ],
  });

  it.each(cutReplies(plan, { label: "Send the mail", step: "copy", phase: "mail" }))(
    "is flagged when cut %s, and still mended",
    (_where, cut) => {
      const reading = readLlmJson(cut, "test");
      expect(reading.cutOff).toBe(true);
      expect(reading.value).toMatchObject({ id: "plan_1" });
      expect(parseLlmJson(cut, "test")).toEqual(reading.value);
    },
  );

  it.each([
    ["a whole reply", plan],
    ["a fenced reply with a trailing comma", '```json\n{"a": [1, 2,]}\n```'],
    ["a complete value followed by prose", '{"a": 1} Hope this helps.'],
    ["a list with a missing comma", "[1 2]"],
  ])("is not claimed of %s", (_name, text) => {
    expect(readLlmJson(text).cutOff).toBe(false);
  });

  it("reaches a structured caller as it came, so that caller can refuse it; a whole reply is compact JSON", () => {
    const cut = `  ${plan.slice(0, 40)}\n`;
    expect(structuredReplyText(cut, "schema")).toBe(cut.trim());
    expect(structuredReplyText('{ "a" : [1, 2,] }', "schema")).toBe('{"a":[1,2]}');
  });
});
