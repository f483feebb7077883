// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setLogReporter } from "../common/logSink";
import { RegionBoundary, STOPPED_UNEXPECTEDLY, stoppedLine } from "./RegionBoundary";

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
  const REACT_31 =
    "Minified React error #31; visit https://react.dev/errors/31?args[]=object%20with%20keys%20%7Bx%7D for the full message or use the non-minified dev environment for full errors and additional helpful warnings.";
  const DATA_SHAPE = "some of the data it shows is not in the form it expects.";
  it.each<[string, unknown, string]>([
    ["React's minified error #31", new Error(REACT_31), "a stored value it shows is not text."],
    [
      "React's own words for #31",
      new Error("Objects are not valid as a React child (found: object with keys {x})."),
      "a stored value it shows is not text.",
    ],
    ["another minified React error", new Error("Minified React error #185; visit https://react.dev/errors/185"), ""],
    ["WebKit's evaluating excerpt", new TypeError("undefined is not an object (evaluating 'e.x')"), DATA_SHAPE],
    ["WebKit's source excerpt", new TypeError(ENGINE_MESSAGE), DATA_SHAPE],
    ["Chromium's property read", new TypeError("Cannot read properties of undefined (reading 'map')"), DATA_SHAPE],
    ["a member that is not a function", new TypeError("(recording.tags ?? []).map is not a function"), DATA_SHAPE],
    ["deep nesting", new RangeError("Maximum call stack size exceeded."), "the data it shows is nested too deeply."],
    ["a bad date", new RangeError("Invalid time value"), "a date it shows is not a valid date."],
    ["an engine error of no known shape", new ReferenceError("q7 is not defined"), ""],
    ["a thrown object", { x: 1 }, ""],
    ["an empty message", new Error(""), ""],
    ["a message written for the user", new Error("The skill library is full."), "The skill library is full."],
    ["a user's message with an excerpt appended", "The store is locked. (In 'x')", "The store is locked."],
    ["a message of a million characters, by its start", new Error("w".repeat(1_000_000)), "w".repeat(2000)],
  ])("tells %s in the user's words", (_name, error, line) => {
    const shown = stoppedLine(error);
    expect(shown).toBe(line === "" ? STOPPED_UNEXPECTEDLY : line);
    expect(shown).not.toMatch(/react\.dev|Minified|evaluating|\(In '|\be\.x\b|object Object/);
  });

  it("shows the reason in the user's words and writes the whole error to the system log", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const reports: string[] = [];
    setLogReporter((_level, _source, message) => reports.push(message));
    render(
      <RegionBoundary region="Skills">
        <Throws error={new TypeError(ENGINE_MESSAGE)} />
      </RegionBoundary>,
    );
    expect(screen.getByRole("alert").textContent).toBe(`This panel stopped: ${DATA_SHAPE}Reload panel`);
    expect(reports).toEqual([`This panel stopped: ${ENGINE_MESSAGE}`]);
  });
});
