import { describe, expect, it, vi } from "vitest";
import { DefineGoalSeam } from "./defineGoalSeam";

describe("the Define view's goal seam", () => {
  it("keeps a goal set while the view is hidden for the view that comes back, and drops hidden flashes", () => {
    const seam = new DefineGoalSeam();
    seam.setGoal("Loaded while on Insights");
    seam.flash("nobody sees this");
    const first = { setGoal: vi.fn(), flash: vi.fn() };
    const detachFirst = seam.attach(first);
    expect(first.setGoal).toHaveBeenCalledWith("Loaded while on Insights");
    expect(first.flash).not.toHaveBeenCalled();

    // A remount attaches the new view before the old one's cleanup runs.
    const second = { setGoal: vi.fn(), flash: vi.fn() };
    seam.attach(second);
    detachFirst();
    seam.setGoal("Next");
    seam.flash("Shown", "error");
    expect(second.setGoal).toHaveBeenCalledWith("Next");
    expect(second.flash).toHaveBeenCalledWith("Shown", "error");
    expect(first.setGoal).toHaveBeenCalledTimes(1);
  });
});
