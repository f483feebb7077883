// Run only by armedTimers.test.ts: one test that leaves a real deadline armed, one that clears its own.
import { it } from "vitest";

it("leaves a deadline armed", () => {
  setTimeout(() => undefined, 60_000);
});

it("clears its own deadline", () => {
  clearTimeout(setTimeout(() => undefined, 60_000));
});
