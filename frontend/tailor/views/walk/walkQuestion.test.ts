import { describe, expect, it } from "vitest";
import { PendingQuestion } from "./walkQuestion";

describe("the page's yes-or-no question", () => {
  it("answers the asker once, and a newer question answers the older one with no", async () => {
    const question = new PendingQuestion();
    let changes = 0;
    question.subscribe(() => (changes += 1));
    const first = question.ask("First?");
    const second = question.ask("Second?");
    expect(question.current()).toBe("Second?");
    await expect(first).resolves.toBe(false);
    question.answer(true);
    question.answer(false);
    await expect(second).resolves.toBe(true);
    expect(question.current()).toBeNull();
    expect(changes).toBe(3);
  });
});
