// @vitest-environment jsdom
// The schedule's "Fix windows" picker over the real desktop service on the simulated desktop.
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { WindowReadinessManifest } from "../readiness/readinessTypes";
import type { SchedulePanelServices } from "./missionPanelServices";
import { ScheduleFixWindows } from "./ScheduleFixWindows";
import { type MissionRun, startMissionRun } from "../../testing/missionRunFixture";
import { T0, daily, historyEntry, scheduleFixture } from "../../testing/scheduleFixture";

const EDITOR = 65552;
/** The editor as a schedule remembered it, under a handle that no longer exists. */
const manifest: WindowReadinessManifest = {
  schema_version: 1,
  captured_at: T0,
  requirements: [
    {
      requirement_id: "winreq_native_4242",
      original_window_id: "native_4242",
      original_native_hwnd: 4242,
      title_snapshot: "Untitled - Editor",
      process_snapshot: "editor.exe",
      role: "app",
      required_for_input: true,
      url_hints: [],
      launch_hint: { kind: "none", confidence: "low" },
    },
  ],
};

describe("the window requirement picker on the simulated desktop", () => {
  let run: MissionRun;
  beforeAll(async () => {
    run = await startMissionRun();
  });
  afterAll(async () => {
    cleanup();
    await run?.stop();
  });

  it("ranks the editor first for a gone editor window, and choosing it tracks it and rewrites the requirement", async () => {
    const { service } = scheduleFixture();
    const job = service.createFromHistory(historyEntry(), {
      name: "Editor notes",
      recurrence: daily(),
      window_readiness_manifest: manifest,
    });
    const services: SchedulePanelServices = {
      scheduler: service,
      watchState: { getLastValue: () => null, getLastSeenAt: () => undefined, getLastChange: () => undefined },
      buildReadinessManifest: () => manifest,
      worldLoaded: async () => undefined,
      desktop: run.desktop,
      timezone: () => "UTC",
    };
    render(
      <ScheduleFixWindows
        job={service.getById(job.schedule_id)!}
        services={services}
        now={() => T0}
        onRunNow={async () => ""}
        onClose={() => undefined}
      />,
    );
    const requirement = await screen.findByRole("button", { name: /^Untitled - Editor/ });
    const card = requirement.closest("li")!;
    const matches = await waitFor(() =>
      within(within(card).getByRole("list", { name: "Likely matches" })).getAllByRole("listitem"),
    );
    expect(matches[0].textContent).toContain("Untitled - Editor (editor.exe)");
    expect(matches[0].dataset.score).toBe("9");
    expect(run.desktop.getHostSessionsSync()).toEqual([]);

    await userEvent.setup().click(within(matches[0]).getByRole("button", { name: "Use for this" }));
    await screen.findByText("Mapped requirement to Untitled - Editor.");
    expect(run.desktop.getHostSessionsSync().map((s) => s.target_window_id)).toEqual([`native_${EDITOR}`]);
    const stored = service.getById(job.schedule_id)!.snapshot_payload
      .window_readiness_manifest as WindowReadinessManifest;
    expect(stored.requirements[0]).toMatchObject({
      original_window_id: `native_${EDITOR}`,
      original_native_hwnd: EDITOR,
      title_snapshot: "Untitled - Editor",
      process_snapshot: "editor.exe",
      last_resolved_window_id: `native_${EDITOR}`,
    });
  });
});
