import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../../common/clock";
import { SkillSuggester } from "./skillSuggestion";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("skill suggestion", () => {
  it("matches goals of at least 8 characters 350 ms after the last change", async () => {
    const match = vi.fn((goal: string) => [{ name: `skill for ${goal}` }]);
    const offered: unknown[] = [];
    const suggester = new SkillSuggester(browserTimers, match, (skill) => offered.push(skill));
    suggester.goalChanged(" 7 chars ");
    await vi.advanceTimersByTimeAsync(1000);
    expect(match).not.toHaveBeenCalled();
    suggester.goalChanged("8 chars!");
    await vi.advanceTimersByTimeAsync(300);
    suggester.goalChanged("8 chars!!");
    await vi.advanceTimersByTimeAsync(349);
    expect(match).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(match).toHaveBeenCalledWith("8 chars!!");
    expect(offered.at(-1)).toEqual({ name: "skill for 8 chars!!" });
  });

  it("counts a failing match as none", async () => {
    const offered: unknown[] = [];
    const suggester = new SkillSuggester(
      browserTimers,
      () => Promise.reject(new Error("x")),
      (skill) => offered.push(skill),
    );
    suggester.goalChanged("long enough goal");
    await vi.advanceTimersByTimeAsync(350);
    expect(offered.at(-1)).toBeNull();
  });
});
