// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { TimerApi } from "../../common/clock";
import { recordedStep, recordingOf } from "../../testing/macroRecordingFixture";
import type { MacroRecording } from "../macroRecording";
import { MacroLibrary, NEW_CARDS_PER_TASK } from "./MacroLibrary";

afterEach(cleanup);

/** Timers that run only when the test says so. */
function heldTimers() {
  let pending = new Map<number, () => void>();
  let next = 1;
  const timers: TimerApi = {
    setTimeout: (callback) => (pending.set(next, callback), next++),
    clearTimeout: (handle) => void pending.delete(handle as number),
  };
  const runDue = () =>
    act(() => {
      const due = [...pending.values()];
      pending = new Map();
      for (const callback of due) callback();
    });
  return { timers, runDue, pending: () => pending.size };
}

const recordings = (prefix: string, count: number, newest: number): MacroRecording[] =>
  Array.from({ length: count }, (_, i) =>
    recordingOf([recordedStep(1, "type", { type: "type", text: "x" })], {
      recordingId: `${prefix}${i}`,
      displayName: `${prefix} ${i}`,
      createdAt: newest - i,
    }),
  );

function library(timers: TimerApi) {
  const view = (list: readonly MacroRecording[]) => (
    <MacroLibrary
      recordings={list}
      now={10_000}
      chain={[]}
      editingNotes={null}
      offered={new Set()}
      busyTitle={null}
      onAction={() => undefined}
      onSaveNotes={() => undefined}
      timers={timers}
    />
  );
  return { view, drawn: () => screen.queryAllByRole("listitem").map((item) => item.getAttribute("data-recording")) };
}

describe("a library that gains many cards at once", () => {
  it("draws the new cards a task's share at a time, in order, until all are drawn", () => {
    const held = heldTimers();
    const { view, drawn } = library(held.timers);
    const list = recordings("old", 2 * NEW_CARDS_PER_TASK + 5, 5_000);
    render(view(list));
    const ids = list.map((recording) => recording.recordingId);
    expect(drawn()).toEqual(ids.slice(0, NEW_CARDS_PER_TASK));
    held.runDue();
    expect(drawn()).toEqual(ids.slice(0, 2 * NEW_CARDS_PER_TASK));
    held.runDue();
    expect(drawn()).toEqual(ids);
    expect(held.pending()).toBe(0);
  });

  it("keeps every card drawn before and adds only the new ones in turns", () => {
    const held = heldTimers();
    const { view, drawn } = library(held.timers);
    const old = recordings("old", 5, 5_000);
    const rendered = render(view(old));
    expect(drawn()).toHaveLength(5);
    const imported = recordings("new", NEW_CARDS_PER_TASK + 3, 9_000);
    rendered.rerender(view([...imported, ...old]));
    const ids = (list: MacroRecording[]) => list.map((recording) => recording.recordingId);
    expect(drawn()).toEqual([...ids(imported).slice(0, NEW_CARDS_PER_TASK), ...ids(old)]);
    held.runDue();
    expect(drawn()).toEqual([...ids(imported), ...ids(old)]);
    rendered.rerender(view(old.slice(1)));
    expect(drawn()).toEqual(ids(old.slice(1)));
    expect(held.pending()).toBe(0);
  });

  it("stops its turns when it is left", () => {
    const held = heldTimers();
    const { view } = library(held.timers);
    const rendered = render(view(recordings("old", NEW_CARDS_PER_TASK + 1, 5_000)));
    expect(held.pending()).toBe(1);
    rendered.unmount();
    expect(held.pending()).toBe(0);
  });
});

it("counts a search's matches among all recordings, drawn or not", () => {
  const held = heldTimers();
  const { view } = library(held.timers);
  const count = 2 * NEW_CARDS_PER_TASK + 5;
  render(view(recordings("old", count, 5_000)));
  fireEvent.change(screen.getByRole("searchbox", { name: "Search macros" }), { target: { value: "old" } });
  expect(screen.getByText(`${count} of ${count} match`)).toBeTruthy();
});
