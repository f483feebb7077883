// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { recordedStep, recordingOf } from "../../testing/macroRecordingFixture";
import { MacroCard } from "./MacroCard";

afterEach(cleanup);

describe("fidelity score chip", () => {
  it.each([
    [80, "green"],
    [79, "amber"],
    [50, "amber"],
    [49, "red"],
  ])("scores %i in %s", (score, tone) => {
    const recording = recordingOf([recordedStep(1, "focus")], { source: "mixed", schemaVersion: 3 });
    render(
      <MacroCard
        recording={recording}
        facts={{ score, suggestions: score < 80 ? ["Re-record it."] : [], health: "unknown", durationMs: 650 }}
        now={1 + 3 * 60_000}
        chainIndex={null}
        editingNotes={false}
        offered={new Set()}
        busyTitle={null}
        onAction={() => undefined}
        onSaveNotes={() => undefined}
        onTag={() => undefined}
      />,
    );
    const chip = screen.getByLabelText("Fidelity score");
    expect(chip.dataset.tone).toBe(tone);
    expect(chip.title).toBe(score < 80 ? "Re-record it." : "fully replay-ready");
    expect(screen.getByText("no replays yet")).toBeTruthy();
    expect(screen.getByText("1 steps · automation + OS · 3m ago · anchored · ~1s at 1× · 0 rev")).toBeTruthy();
  });
});
