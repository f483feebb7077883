// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setLogReporter } from "../common/logSink";
import { RegionBoundary, stoppedLine } from "./RegionBoundary";

afterEach(() => {
  cleanup();
  setLogReporter(null);
  vi.restoreAllMocks();
});

const ENGINE_MESSAGE =
  "e.plan.phases.reduce is not a function. (In 'e.plan.phases.reduce((e,t)=>e+t.steps.length,0)', 'e.plan.phases.reduce' is undefined)";

function Throws({ error }: { error: unknown }): never {
  throw error;
}

describe("the stop line of a region", () => {
  it.each([
    [new TypeError(ENGINE_MESSAGE), "e.plan.phases.reduce is not a function."],
    [new TypeError("null is not an object (evaluating 't.steps')"), "null is not an object (evaluating 't.steps')"],
    ["a thrown text (In 'x')", "a thrown text"],
    [new Error(""), ""],
  ])("shows the message without the engine's source excerpt: %s", (error, line) => {
    expect(stoppedLine(error)).toBe(line);
  });

  it("shows the cut message and writes the whole error to the system log", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const reports: string[] = [];
    setLogReporter((_level, _source, message) => reports.push(message));
    render(
      <RegionBoundary region="Skills">
        <Throws error={new TypeError(ENGINE_MESSAGE)} />
      </RegionBoundary>,
    );
    expect(screen.getByRole("alert").textContent).toBe(
      "This panel stopped: e.plan.phases.reduce is not a function.Reload panel",
    );
    expect(reports).toEqual([`This panel stopped: ${ENGINE_MESSAGE}`]);
  });
});
