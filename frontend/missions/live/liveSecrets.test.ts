import { describe, expect, it } from "vitest";
import { cutLiveText } from "./liveDecision";
import { MASKED_TEXT, withoutSecret } from "./liveSecrets";

describe("a typed secret in the decision's texts", () => {
  const secret = "correct-horse-battery-staple";

  it.each([
    ["a whole copy", `Typing ${secret} now.`, `Typing ${MASKED_TEXT} now.`],
    ["two copies", `${secret} and ${secret}`, `${MASKED_TEXT} and ${MASKED_TEXT}`],
    ["a head a cut ended", "Typing correct-horse-ba…", `Typing ${MASKED_TEXT}…`],
    ["an ellipsis the model wrote, no secret before it", "Typing it now…", "Typing it now…"],
    ["no secret", "Click Save.", "Click Save."],
  ])("%s", (_name, text, shown) => {
    expect(withoutSecret(text, secret)).toBe(shown);
  });

  // Wherever the cut falls, nothing of the secret longer than its first character stays readable.
  it("masks the secret wherever a cut falls in it (seeded)", () => {
    const seed = 20261217;
    console.log(`live secret cut: seed=${seed}`);
    let state = seed;
    const next = (n: number) => ((state = (state * 1103515245 + 12345) % 2 ** 31), state % n);
    for (let round = 0; round < 500; round++) {
      const before = "x".repeat(next(60));
      const text = `${before} ${secret} after`;
      const limit = 1 + next(text.length + 5);
      const shown = withoutSecret(cutLiveText(text, limit), secret);
      expect(shown, `limit ${limit}`).not.toContain(secret.slice(0, 2));
    }
  });
});
