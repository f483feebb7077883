// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandPalette } from "./CommandPalette";
import type { PaletteCommand } from "./commandCatalogue";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
beforeEach(() => vi.useFakeTimers());

function setup() {
  const order: string[] = [];
  const command = (id: string, title: string, hint?: string): PaletteCommand => ({
    id,
    group: "Navigate",
    title,
    hint,
    action: () => order.push(`run ${id}`),
  });
  const commands = [
    command("schedule", "Go to Schedule"),
    command("settings", "Open Settings", "Ctrl+,"),
    command("tell", "Tell Tailor how something works…"),
  ];
  const provider = vi.fn(() => commands);
  function Harness() {
    const [open, setOpen] = useState(true);
    return (
      <>
        <CommandPalette
          open={open}
          commands={provider}
          onClose={() => {
            order.push("close");
            setOpen(false);
          }}
        />
        <button type="button" onClick={() => setOpen(true)}>
          reopen
        </button>
      </>
    );
  }
  render(<Harness />);
  const input = () => screen.getByLabelText("Search commands") as HTMLInputElement;
  const rows = () => screen.queryAllByRole("option");
  const selected = () => rows().find((row) => row.getAttribute("aria-selected") === "true")?.textContent;
  return { order, provider, input, rows, selected };
}

describe("the command palette", () => {
  it("focuses the input 30 ms after opening, with the first row selected and its hint or run", () => {
    const t = setup();
    expect(document.activeElement).not.toBe(t.input());
    act(() => vi.advanceTimersByTime(29));
    expect(document.activeElement).not.toBe(t.input());
    act(() => vi.advanceTimersByTime(1));
    expect(document.activeElement).toBe(t.input());
    expect(t.input().placeholder).toBe("Search commands, macros, skills, missions, schedules…");
    expect(t.selected()).toBe("NavigateGo to Schedulerun");
    fireEvent.mouseEnter(screen.getByText("Open Settings"));
    expect(t.selected()).toBe("NavigateOpen SettingsCtrl+,");
  });

  it("ranks as it is typed, moves with the arrows within the results, and Enter closes before it runs", () => {
    const t = setup();
    fireEvent.change(t.input(), { target: { value: "to" } });
    expect(t.rows().map((row) => row.textContent?.replace(/run$/, ""))).toEqual([
      "NavigateGo to Schedule",
      "NavigateTell Tailor how something works…",
    ]);
    fireEvent.keyDown(t.input(), { key: "ArrowDown" });
    fireEvent.keyDown(t.input(), { key: "ArrowDown" });
    expect(t.selected()).toContain("Tell Tailor");
    fireEvent.keyDown(t.input(), { key: "ArrowUp" });
    expect(t.selected()).toContain("Go to Schedule");
    fireEvent.keyDown(t.input(), { key: "Enter" });
    expect(t.order).toEqual(["close", "run schedule"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(screen.getByLabelText("Search commands"), { key: "Escape" })],
    ["a backdrop click", () => fireEvent.mouseDown(screen.getByTestId("palette-backdrop"))],
  ])("closes on %s without running anything", (_case, close) => {
    const t = setup();
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(screen.getByRole("dialog")).toBeTruthy();
    close();
    expect(t.order).toEqual(["close"]);
  });

  it("says when nothing matches, and asks for the commands afresh with a cleared query on reopening", () => {
    const t = setup();
    fireEvent.change(t.input(), { target: { value: "zzz" } });
    expect(screen.getByText("No matching commands.")).toBeTruthy();
    fireEvent.keyDown(t.input(), { key: "Enter" });
    expect(t.order).toEqual([]);
    fireEvent.keyDown(t.input(), { key: "Escape" });
    const calls = t.provider.mock.calls.length;
    fireEvent.click(screen.getByText("reopen"));
    expect(t.provider.mock.calls.length).toBe(calls + 1);
    expect(t.input().value).toBe("");
    expect(t.rows()).toHaveLength(3);
  });
});
