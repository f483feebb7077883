// The page keys and type actions under someone else's gate, on a page stand-in whose focus moves
// with each key that is no activation key: what goes down, and what the gate was asked first.

import { TARGET_CHANGED_REFUSAL } from "../../desktop/gatedInput";
import { InputLock } from "../../desktop/inputLock";
import { describe, expect, it } from "vitest";
import type { DispatchGate, GatedInput } from "../../desktop/dispatchGate";
import { isActivation, isModifier, keyLabel, readKeyToken } from "../../plan/keyTokens";
import { seededPicks } from "../../testing/seededRandom.mjs";
import type { CdpPageSession } from "../cdpPageSession";
import { PAGE_ACTIONS } from "./browserPageActions";

type Event =
  { kind: "pressed"; keys: string[] } | { kind: "asked"; input: GatedInput } | { kind: "typed"; text: string };

function page(verdict: (input: GatedInput) => boolean = () => false) {
  const events: Event[] = [];
  let focus = 0;
  const session = {
    pressKeys: async (keys: string[]) => {
      events.push({ kind: "pressed", keys });
      for (const token of keys) {
        const reading = readKeyToken(token);
        if (reading.ok && !isModifier(reading.key) && !isActivation(reading.key)) focus++;
      }
      return true;
    },
    readElement: async () => ({ name: `control ${focus}`, controlType: "button" }),
    insertText: async (text: string) => (events.push({ kind: "typed", text }), true),
    findElement: async () => null,
  } as unknown as CdpPageSession;
  // Every input asks; the user's answer (and whatever happens meanwhile) comes while the question waits.
  const gate: DispatchGate = (input) => {
    events.push({ kind: "asked", input });
    return {
      ask: async () => (verdict(input) ? { proceed: true } : { proceed: false, message: "The user denied." }),
    };
  };
  const context = { session, sleep: async () => undefined, gate, surfaceId: "surface", lock: new InputLock() };
  return { events, context, moveFocus: () => void focus++ };
}

describe("page keys under a gate", () => {
  it.each([
    ["an unknown token", ["ctrl", "xenter"], "unknown key token: xenter"],
    ["a name with white space inside", "shift+sp\u0085ace", "unknown key token: sp\u0085ace"],
    ["a character no white space trims", ["\ufeffenter"], "unknown key token: \ufeffenter"],
  ])("refuses %s before anything goes down or is asked", async (_name, keys, message) => {
    const { events, context } = page();
    expect(await PAGE_ACTIONS.keys(context, { keys })).toMatchObject({ success: false, message });
    expect(events).toEqual([]);
  });

  it("judges every activation key with the focus it goes down on, or presses nothing, for generated chords", async () => {
    const seed = Number(process.env.HALYX_PAGE_KEYS_SEED ?? Date.now() % 2 ** 31);
    console.log(`page keys under a gate: seed=${seed}`);
    const g = seededPicks(seed);
    const pool = [
      "tab",
      "x",
      "ctrl",
      "shift",
      "space",
      "enter",
      "Return",
      " space",
      "\u0085space",
      "space\u0085",
      "enter\u3000",
      "\u2028return",
      "down",
      "alt",
    ];
    for (let n = 0; n < 400; n++) {
      const keys = Array.from({ length: 1 + g.int(5) }, () => g.pick(pool));
      const approve = g.chance(0.6);
      const { events, context } = page(() => approve);
      const result = await PAGE_ACTIONS.keys(context, { keys });
      const where = `seed ${seed} case ${n}: ${JSON.stringify(keys)}`;
      // Replays what went down: an activation key only as the first key of a part after held
      // modifiers, each one asked just before its part, with the focus it then lands on.
      let focus = 0;
      let askedFor: GatedInput | null = null;
      for (const event of events) {
        if (event.kind === "asked") {
          askedFor = event.input;
          continue;
        }
        if (event.kind !== "pressed") continue;
        const read = event.keys.map((token) => readKeyToken(token));
        const plain = read.flatMap((r) => (r.ok && !isModifier(r.key) ? [r.key] : []));
        plain.forEach((key, index) => {
          if (!isActivation(key)) return;
          expect(index, where).toBe(0);
          expect(askedFor, where).toMatchObject({
            kind: "activation",
            key: keyLabel(key),
            focused: { name: `control ${focus}` },
          });
        });
        focus += plain.filter((key) => !isActivation(key)).length;
        askedFor = null;
      }
      if (!result.success) expect(result.failureReason, where).toBe("policy");
      const activations = keys.filter((token) => {
        const reading = readKeyToken(token);
        return reading.ok && isActivation(reading.key);
      });
      if (result.success)
        expect(
          events.filter((e) => e.kind === "asked"),
          where,
        ).toHaveLength(activations.length);
    }
  });
});

describe("a page target that changes while it is judged", () => {
  it("is judged again with the new target: an approval of Send does not carry over to Delete", async () => {
    let moves = 1;
    const answers: boolean[] = [];
    const { events, context, moveFocus } = page(() => {
      // Another input moves the focus while the user answers the first question.
      if (moves-- > 0) moveFocus();
      answers.push(answers.length === 0);
      return answers.at(-1)!;
    });
    expect(await PAGE_ACTIONS.keys(context, { keys: ["space"] })).toMatchObject({
      success: false,
      message: "The user denied.",
    });
    expect(
      events.map((e) => (e.kind === "asked" && e.input.kind === "activation" ? e.input.focused?.name : e.kind)),
    ).toEqual(["control 0", "control 1"]);
  });

  it("is refused when it keeps changing, with nothing pressed", async () => {
    const { events, context, moveFocus } = page(() => (moveFocus(), true));
    expect(await PAGE_ACTIONS.keys(context, { keys: ["enter"] })).toMatchObject({
      success: false,
      failureReason: "policy",
      message: TARGET_CHANGED_REFUSAL,
    });
    expect(events.filter((e) => e.kind === "asked")).toHaveLength(3);
    expect(events.some((e) => e.kind === "pressed")).toBe(false);
  });
});

describe("page typing under a gate", () => {
  it.each(["\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029"])(
    "a line break %j is judged as Enter where the focus is, and a refusal types nothing",
    async (brk) => {
      const { events, context } = page();
      expect(await PAGE_ACTIONS.type(context, { text: `hello${brk}world` })).toMatchObject({
        success: false,
        failureReason: "policy",
        message: "The user denied.",
      });
      expect(events).toEqual([
        {
          kind: "asked",
          input: {
            kind: "activation",
            windowId: "surface",
            via: "text",
            key: "enter",
            focused: { name: "control 0", controlType: "button" },
          },
        },
      ]);
    },
  );

  it("types text without a line break unasked, and text with one once approved", async () => {
    const plain = page();
    expect(await PAGE_ACTIONS.type(plain.context, { text: "a\u200bb\ttab" })).toMatchObject({ success: true });
    expect(plain.events).toEqual([{ kind: "typed", text: "a\u200bb\ttab" }]);
    const approved = page(() => true);
    expect(await PAGE_ACTIONS.type(approved.context, { text: "one\ntwo\u2029three" })).toMatchObject({ success: true });
    expect(approved.events.map((e) => e.kind)).toEqual(["asked", "typed"]);
  });
});
