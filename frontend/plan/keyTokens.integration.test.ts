// The page's reading of a key token against the native parser that presses it, through the
// command host: every name of the key table, with white space and default-ignorable code points
// before, after and inside it, in both cases. Both sides must read the same key, or both refuse.
// Cases are sampled from a seed that is printed; HALYX_KEY_SEED replays a run.

import { describe, expect, it } from "vitest";
import { invoke } from "../shell/native";
import { useCmdhost } from "../testing/cmdhostSession";
import { seededPicks } from "../testing/seededRandom.mjs";
import { type Key, KEY_TOKEN_NAMES, isKeyWhiteSpace, readKeyToken } from "./keyTokens";

const EDITOR = 65552;
/** A point inside the editor's text area, clicked to give it the focus again. */
const TEXT_AREA = { x: 600, y: 400 };

const VIRTUAL_KEYS: Record<string, number> = {
  control: 0x11,
  alt: 0x12,
  shift: 0x10,
  win: 0x5b,
  enter: 0x0d,
  escape: 0x1b,
  tab: 0x09,
  delete: 0x2e,
  backspace: 0x08,
  up: 0x26,
  down: 0x28,
  left: 0x25,
  right: 0x27,
  home: 0x24,
  end: 0x23,
  pageup: 0x21,
  pagedown: 0x22,
  ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`f${i + 1}`, 0x70 + i])),
};

/** Unicode's White_Space, what JavaScript's trim() takes beside it, and default-ignorable code points. */
const AROUND: readonly number[] = [
  ...Array.from({ length: 0x3001 }, (_, c) => c).filter(isKeyWhiteSpace),
  0xfeff,
  0x180e,
  0x00ad,
  0x034f,
  0x061c,
  0x115f,
  0x1160,
  0x17b4,
  0x17b5,
  0x180b,
  0x180f,
  0x200b,
  0x200c,
  0x200d,
  0x200e,
  0x200f,
  0x202a,
  0x202e,
  0x2060,
  0x2064,
  0x206f,
  0x3164,
  0xfe00,
  0xfe0f,
  0xffa0,
  0x1bca0,
  0x1d173,
  0xe0001,
  0xe0020,
  0xe0100,
];

/** What the native side did with one token: refused it, or the keys it put down and what the edit got. */
type NativeEffect = { refused: true } | { refused: false; keysDown: number[]; typed: string };

/**
 * Whether the native effect is the key the page read: the same named key (its virtual key goes
 * down first), the same character (the focused edit receives exactly it, however the layout
 * types it), or a refusal on both sides.
 */
function agrees(token: string, effect: NativeEffect): boolean {
  const reading = readKeyToken(token);
  if (!reading.ok) return effect.refused;
  if (effect.refused) return false;
  const key: Key = reading.key;
  return key.kind === "named" ? effect.keysDown[0] === VIRTUAL_KEYS[key.name] : effect.typed === key.character;
}

describe("one reading of a key token, page and native", () => {
  const door = useCmdhost();
  const journalSince = async (since: number) => (await door.sim.journal(since)).entries.map(String);
  const editorValue = async () =>
    String((await door.sim.state()).windows.find((w) => w.hwnd === EDITOR)?.values.textArea ?? "");

  async function nativeEffect(token: string): Promise<NativeEffect> {
    await invoke("click_screen_native", { hwnd: EDITOR, screenX: TEXT_AREA.x, screenY: TEXT_AREA.y });
    const before = (await door.sim.journal()).next;
    const value = await editorValue();
    try {
      await invoke("send_keys_native", { hwnd: EDITOR, keys: [token] });
    } catch {
      return { refused: true };
    }
    const keysDown = (await journalSince(before))
      .map((entry) => /^key down 0x([0-9A-F]{2})$/.exec(entry))
      .filter((m): m is RegExpExecArray => m !== null)
      .map((m) => parseInt(m[1], 16));
    const after = await editorValue();
    return { refused: false, keysDown, typed: after.startsWith(value) ? after.slice(value.length) : after };
  }

  it("every name of the table, as written and upper-cased, reads the same on both sides", async () => {
    for (const name of KEY_TOKEN_NAMES)
      for (const token of [name, name.toUpperCase()]) {
        const effect = await nativeEffect(token);
        expect(agrees(token, effect), `${token}: ${JSON.stringify(effect)}`).toBe(true);
      }
  });

  const SEED = Number(process.env.HALYX_KEY_SEED ?? Date.now() % 2 ** 31);
  const CASES = 300;

  it(`white space and ignorable code points around and inside a name read the same (${CASES} cases, seed ${SEED})`, async () => {
    console.log(`key token cross-check: seed=${SEED} cases=${CASES}`);
    const g = seededPicks(SEED);
    for (let n = 0; n < CASES; n++) {
      const name = g.pick(KEY_TOKEN_NAMES);
      const written = g.chance(0.5) ? name : name.toUpperCase();
      const around = String.fromCodePoint(g.pick(AROUND));
      const place = g.pick(["before", "after", "inside", "both", "alone"] as const);
      const cut = 1 + g.int(Math.max(1, written.length - 1));
      const token =
        place === "before"
          ? around + written
          : place === "after"
            ? written + around
            : place === "inside"
              ? written.slice(0, cut) + around + written.slice(cut)
              : place === "both"
                ? around + written + around
                : around;
      const effect = await nativeEffect(token);
      if (!agrees(token, effect))
        expect.fail(
          `seed ${SEED} case ${n}: ${JSON.stringify(token)} read ${JSON.stringify(readKeyToken(token))}, native ${JSON.stringify(effect)}`,
        );
    }
  }, 120_000);
});
