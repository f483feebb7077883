// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ListenerSet } from "../../common/listenerSet";
import type { AppNotification } from "../../log/notificationCenterService";
import type { JournalEntry } from "../../missions/records/journalFold";
import type { VerdictLogEntry } from "../../plan/verdicts";
import { fakeDownloads } from "../../testing/fakeDownloads";
import { INSIGHTS_TABS, InsightsView } from "./InsightsView";
import type { InsightsServices } from "./insightsServices";

afterEach(cleanup);

const NOW = new Date(2026, 11, 16, 12, 0, 0).getTime();
const verdict = (planOrSkillId: string, stepId: string, outcome: string, ts: number) =>
  ({ runId: `run_${ts}`, planOrSkillId, stepId, outcome, ts }) as VerdictLogEntry;

const journalEntry = (id: string, agentName?: string): JournalEntry =>
  ({
    id,
    runId: `run_${id}`,
    planId: `plan_${id}`,
    goal: `Goal ${id}`,
    startedAt: NOW - 60_000,
    finishedAt: NOW - 60_000,
    outcome: "completed",
    totalSteps: 3,
    failedSteps: 0,
    repairedSteps: 1,
    events: [],
    windowsAppeared: ["Save As"],
    windowsDisappeared: [],
    navigations: [],
    typedChars: 0,
    consequentialSteps: agentName ? 1 : 0,
    captureStats: { attempted: 0 },
    ...(agentName && { source: "agent", agentName }),
  }) as unknown as JournalEntry;

function fakeServices() {
  const downloads = fakeDownloads();
  const changes = new ListenerSet();
  const subscribe = (l: () => void) => changes.subscribe(l);
  const feed: AppNotification[] = [
    { id: "n1", ts: NOW - 5000, kind: "run_completed", severity: "success", title: "Run completed: Mail", read: false },
  ];
  const queueItems: ReturnType<InsightsServices["queue"]["list"]> = [];
  const services: InsightsServices = {
    now: () => NOW,
    verdicts: {
      list: () => [
        verdict("scheduled_sched_1_4", "s1", "pass", NOW - 3000),
        verdict("scheduled_sched_1_4", "s1", "fail", NOW - 2000),
        verdict("scheduled_sched_1_4", "s1", "pass", NOW - 1000),
        verdict("plan_h1", "s2", "fail", NOW - 500),
        verdict("plan_h1", "s3", "inconclusive", NOW - 86_400_000 * 2),
      ],
      subscribe,
    },
    journal: { list: () => [journalEntry("a"), journalEntry("b", "Bot")], subscribe, exportJson: () => "{}" },
    usage: {
      summary: () => ({ sessionTokens: 0, sessionCalls: 0, todayTokens: 1234, last7DaysTokens: 5678, days: [] }),
      subscribe,
    },
    skills: { list: () => [], subscribe },
    recordings: { loadAll: () => [], subscribe },
    history: { list: () => [{ id: "h1", goal: "Send mail", plan: { id: "plan_h1" } }], subscribe },
    schedules: {
      list: () => [
        {
          schedule_id: "sched_1",
          name: "Morning",
          enabled: true,
          run_count: 4,
          last_status: "completed",
          next_run_at: NOW,
        } as never,
      ],
      runNow: vi.fn(async () => undefined),
      createFromRoutine: vi.fn(),
    },
    readiness: () => ({
      ready: false,
      blockers: ["Only 5 verdicts (need 20)."],
      failRate: 0.4,
      inconclusiveRate: 0.2,
      totals: { verdicts: 5, runs: 5 },
    }),
    runReportJson: () => "{}",
    saveTextFile: downloads.save,
    queue: {
      list: () => queueItems,
      subscribe,
      isActive: () => false,
      pendingCount: () => queueItems.length,
      start: vi.fn(),
      stop: vi.fn(),
      clearFinished: vi.fn(),
      removeItem: vi.fn(),
      setItemRunIf: vi.fn(),
      enqueuePlan: vi.fn((plan, label) => {
        queueItems.push({
          id: `q${queueItems.length + 1}`,
          kind: "plan",
          label,
          status: "queued",
          addedAt: NOW,
          plan,
        } as never);
        changes.notify(undefined);
      }),
      enqueueMacro: vi.fn(),
      enqueueSkill: vi.fn(),
    },
    routines: {
      list: () => [
        { id: "r1", name: "Daily", createdAt: 0, updatedAt: 0, items: [{ kind: "plan", label: "A" }] as never },
      ],
      subscribe,
      save: vi.fn(),
      queueItemsToRoutineItems: () => [],
      remove: vi.fn(),
      enqueue: vi.fn(() => 1),
      run: vi.fn(() => 1),
    },
    vault: { list: () => [], subscribe, remove: vi.fn() },
    watches: { list: () => [], subscribe: () => () => undefined, add: vi.fn(), remove: vi.fn(), setEnabled: vi.fn() },
    notifications: {
      getSnapshot: () => feed,
      subscribe,
      unreadCount: () => feed.filter((n) => !n.read).length,
      markRead: (id) => {
        feed.splice(0, feed.length, ...feed.map((n) => (n.id === id ? { ...n, read: true } : n)));
        changes.notify(undefined);
      },
      markAllRead: vi.fn(),
      clear: vi.fn(),
    },
    memory: { listAll: () => [], subscribe, getEffectiveConfidence: () => 0, delete: vi.fn(), clearAll: vi.fn() },
    artifacts: {
      getAllArtifacts: () => [],
      subscribe,
      clearIndex: vi.fn(),
      openArtifact: vi.fn(),
      revealArtifact: vi.fn(),
    },
    copyText: vi.fn(),
  };
  render(<InsightsView services={services} />);
  return Object.assign(services, { changes, downloads });
}

const openTab = (label: string) => fireEvent.click(screen.getByRole("tab", { name: new RegExp(`^${label}`) }));

describe("the Insights view", () => {
  it("opens on Overview with the eight tabs in order and the unread count on Alerts", () => {
    fakeServices();
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(
      INSIGHTS_TABS.map((tab) => (tab.id === "alerts" ? "Alerts1" : tab.label)),
    );
    expect(screen.getByRole("tab", { name: "Overview" }).getAttribute("aria-selected")).toBe("true");
    const figure = (label: string) => document.querySelector(`[data-figure="${label}"] dd`)?.textContent;
    expect(figure("Runs (verdict log)")).toBe("5");
    expect(figure("Pass rate")).toBe("50%");
    expect(figure("Tokens today (est.)")).toBe((1234).toLocaleString());
    expect(figure("Repairs journaled")).toBe("2");
    expect(screen.getByText(/fail 40% · inconclusive 20% · ~1 false-pos/)).toBeTruthy();
    const bars = [...document.querySelectorAll("[data-date]")];
    expect(bars[0].className).toContain("bg-zinc-600");
    expect(bars[0].getAttribute("title")).toMatch(/: 0✓ 0✗ 1◌ \(—\)$/);
  });

  it("re-runs a scheduled step through its schedule, a history step through the queue", () => {
    const services = fakeServices();
    const flaky = within(screen.getByRole("region", { name: "Flaky steps" }));
    expect(flaky.getByText("schedule: Morning")).toBeTruthy();
    fireEvent.click(flaky.getByRole("button", { name: "Run the owning schedule now" }));
    expect(services.schedules!.runNow).toHaveBeenCalledWith("sched_1");
    const failing = within(screen.getByRole("region", { name: "Failing steps" }));
    fireEvent.click(failing.getAllByRole("button", { name: "Re-run" })[0]);
    expect(services.queue.enqueuePlan).toHaveBeenCalledWith({ id: "plan_h1" }, "Send mail");
    expect(screen.getByRole("tab", { name: "Queue" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("Send mail")).toBeTruthy();
  });

  it("opens Save as routine with the default name selected, so a typed name replaces it", async () => {
    const services = fakeServices();
    act(() => {
      services.queue.enqueuePlan({ id: "plan_a" } as never, "A");
      services.queue.enqueuePlan({ id: "plan_b" } as never, "B");
    });
    openTab("Queue");
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Save as routine" }));
    const field = screen.getByLabelText<HTMLInputElement>("Routine name");
    expect(document.activeElement).toBe(field);
    expect([field.value, field.selectionStart, field.selectionEnd]).toEqual(["Routine (2 items)", 0, 17]);
    await user.keyboard("Weekly pair{Enter}");
    expect(services.routines.save).toHaveBeenCalledWith("Weekly pair", []);
  });

  it("filters the journal by source and marks agent runs", () => {
    fakeServices();
    openTab("Journal");
    expect(screen.getByText("What changed, per run (last 2)")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Journal source"), { target: { value: "agent" } });
    expect(document.querySelectorAll("[data-journal-entry]")).toHaveLength(1);
    expect(screen.getByText("agent: Bot")).toBeTruthy();
    expect(
      screen.getByText("1m ago · 3 steps · 0 failed · 1 window changes · 0 navigations · 1 consequential"),
    ).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Journal source"), { target: { value: "halyx" } });
    expect(screen.getByText("Goal a")).toBeTruthy();
    expect(screen.queryByText("Goal b")).toBeNull();
  });

  it("saves the exports into the downloads folder, and a save that wrote nothing says why", async () => {
    const { downloads } = fakeServices();
    fireEvent.click(screen.getByRole("button", { name: "Export the run report (verdict rollups + skill metrics)" }));
    await waitFor(() => expect(downloads.files.size).toBe(1));
    expect(screen.queryByRole("alert")).toBeNull();
    downloads.failWith("No space left on device");
    openTab("Journal");
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      `Could not save corvanthe-action-journal-${NOW}.json: No space left on device`,
    );
    expect(downloads.files.size).toBe(1);
  });

  it("schedules a routine daily, reading 7:5 as 09:00 and 7:05 as 07:05", () => {
    const services = fakeServices();
    openTab("Routines");
    expect(screen.getByText("1 items · A")).toBeTruthy();
    const time = screen.getByLabelText("Daily time for Daily");
    for (const [typed, used] of [
      ["7:5", "09:00"],
      ["7:05", "07:05"],
    ]) {
      fireEvent.change(time, { target: { value: typed } });
      fireEvent.click(screen.getByRole("button", { name: "Schedule daily at" }));
      expect(services.schedules!.createFromRoutine).toHaveBeenLastCalledWith(
        expect.objectContaining({ id: "r1" }),
        used,
      );
    }
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(services.routines.remove).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Yes" }));
    expect(services.routines.remove).toHaveBeenCalledWith("r1");
  });

  it("marks an alert read on a click", () => {
    fakeServices();
    openTab("Alerts");
    expect(screen.getByText("1 unread")).toBeTruthy();
    act(() => fireEvent.click(screen.getByText("Run completed: Mail")));
    expect(screen.getByText("0 unread")).toBeTruthy();
    expect(screen.queryByTestId("alerts-unread")).toBeNull();
  });

  it("leaves no listener behind once closed, whichever tabs were opened", () => {
    const { changes } = fakeServices();
    for (const tab of INSIGHTS_TABS) openTab(tab.label);
    expect(changes.size).toBeGreaterThan(0);
    cleanup();
    expect(changes.size).toBe(0);
  });

  it("shows each empty tab's text", () => {
    fakeServices();
    openTab("Memory");
    expect(screen.getByText(/Nothing learned yet/)).toBeTruthy();
    openTab("Files");
    expect(screen.getByText(/save_artifact step/)).toBeTruthy();
    openTab("Queue");
    expect(screen.getByText(/Queue is empty\./)).toBeTruthy();
    expect((screen.getByRole("button", { name: /Run queue \(0\)/ }) as HTMLButtonElement).disabled).toBe(true);
  });
});
