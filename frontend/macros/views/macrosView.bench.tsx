// @vitest-environment jsdom
// The first render of the Macros view over 50 recordings of 300 steps, against the same cards drawn
// from precomputed score, health and duration, in one run: the view computes each card's facts once
// per record, so the two should stay within 1.5× of each other.

import { act } from "react";
import { createRoot } from "react-dom/client";
import { bench, describe } from "vitest";
import type { TimerApi } from "../../common/clock";
import { macrosViewFixture } from "../../testing/macrosViewFixture";
import type { MacroRecording, MacroStep } from "../macroRecording";
import { MacroCard } from "./MacroCard";
import { MacrosView } from "./MacrosView";
import { cardFacts } from "./libraryModel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const step = (seq: number): MacroStep => ({
  seq,
  tOffsetMs: seq * 120,
  action: seq % 3 === 0 ? "type" : "click",
  recordedWindowId: "native_65552",
  params:
    seq % 3 === 0
      ? { type: "type", windowId: "native_65552", text: `entry ${seq}` }
      : { type: "click", windowId: "native_65552", relX: 0.25, relY: 0.5, button: "left" },
  stepOrigin: "os",
  ...(seq % 2 === 0 ? { elementAnchor: { automationId: `field_${seq % 12}`, name: `Field ${seq % 12}` } } : {}),
});

const base: MacroRecording[] = Array.from({ length: 50 }, (_, i) => ({
  schemaVersion: 6,
  recordingId: `rec_${i}`,
  displayName: `Recording ${i}`,
  createdAt: 1_700_000_000_000 - i * 1000,
  defaultDelayMs: 400,
  windows: [{ recordedId: "native_65552", titleSnapshot: "Form", processSnapshot: "form.exe", role: "tracked" }],
  steps: Array.from({ length: 300 }, (_, seq) => step(seq + 1)),
  source: "desktop",
  tags: [`tag${i % 5}`],
  anchorStats: { recentReplays: [{ at: 1, totalSteps: 300, failedSteps: i % 4 }], resolutionFailures: i % 3 },
}));
const precomputed = new Map(base.map((recording) => [recording.recordingId, cardFacts(recording)]));
/** Fresh records each round, so the view meets every one for the first time. */
const fresh = () => base.map((recording) => ({ ...recording }));

/** The library's turns run at once, so a round draws all 50 cards, as the reference does. */
const atOnce: TimerApi = { setTimeout: (callback) => (callback(), 0), clearTimeout: () => undefined };

const fixture = macrosViewFixture();
const none = new Set<never>();

async function renderOnce(element: () => React.ReactElement) {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => root.render(element()));
  act(() => root.unmount());
  container.remove();
}

describe("Macros view, 50 recordings of 300 steps", () => {
  bench("the same cards from precomputed score, health and duration", async () => {
    const recordings = fresh();
    await renderOnce(() => (
      <ul>
        {recordings.map((recording) => (
          <MacroCard
            key={recording.recordingId}
            recording={recording}
            facts={precomputed.get(recording.recordingId)!}
            now={0}
            chainIndex={null}
            editingNotes={false}
            offered={none}
            busyTitle={null}
            onAction={() => undefined}
            onSaveNotes={() => undefined}
            onTag={() => undefined}
          />
        ))}
      </ul>
    ));
  });

  bench("first render of the Macros view", async () => {
    const recordings = fresh();
    const services = {
      ...fixture.services,
      // The library as it is, answering this round's records.
      storage: Object.assign(Object.create(fixture.library) as typeof fixture.library, {
        getSnapshot: () => recordings,
        subscribe: () => () => undefined,
      }),
    };
    await renderOnce(() => <MacrosView services={services} timers={atOnce} />);
  });
});
