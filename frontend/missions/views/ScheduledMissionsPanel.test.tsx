// @vitest-environment jsdom
import { fakeDownloads } from "../../testing/fakeDownloads";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeDesktopWindows } from "../../testing/fakeDesktopWindows";
import { importWorkspaceBackup, type BackupOwners, BACKUP_SCHEMA } from "../../backup/workspaceBackup";
import { T0, daily, historyEntry, hostPlan, memoryStorage, scheduleFixture } from "../../testing/scheduleFixture";
import { SCHEDULE_STORAGE_KEY } from "../schedule/scheduleJob";
import type { WindowReadinessManifest, WindowRequirement } from "../readiness/readinessTypes";
import type { ScheduleHistoryEntry } from "../schedule/scheduleRuntime";
import type { SchedulePanelServices } from "./missionPanelServices";
import { ScheduledMissionsPanel } from "./ScheduledMissionsPanel";

afterEach(cleanup);

const timers = {
  setTimeout: (f: () => void, ms: number) => setTimeout(f, ms),
  clearTimeout: (h: unknown) => clearTimeout(h as number),
};
const editorRequirement: WindowRequirement = {
  requirement_id: "winreq_native_65552",
  original_window_id: "native_65552",
  original_native_hwnd: 65552,
  title_snapshot: "Notes",
  process_snapshot: "notepad.exe",
  role: "app",
  required_for_input: true,
  url_hints: [],
  launch_hint: { kind: "none", confidence: "low" },
};
const manifestOf = (requirements = [editorRequirement]): WindowReadinessManifest => ({
  schema_version: 1,
  captured_at: T0,
  requirements,
});

function setup(
  options: {
    entry?: ScheduleHistoryEntry;
    locked?: boolean;
    manifest?: WindowReadinessManifest;
    storage?: ReturnType<typeof memoryStorage>;
  } = {},
) {
  const fixture = scheduleFixture(options.storage);
  const desktop = fakeDesktopWindows();
  const watch = {
    value: null as string | null,
    change: undefined as { ts: number; prev: string | null; next: string } | undefined,
  };
  const services: SchedulePanelServices = {
    scheduler: fixture.service,
    watchState: {
      getLastValue: () => watch.value,
      getLastSeenAt: () => undefined,
      getLastChange: () => watch.change,
    },
    buildReadinessManifest: () => options.manifest ?? manifestOf(),
    worldLoaded: async () => undefined,
    desktop,
    timezone: () => "Europe/Berlin",
  };
  const onEntryDone = vi.fn();
  const saveFile = fakeDownloads().save;
  const view = (entry: ScheduleHistoryEntry | null, locked = options.locked ?? false) => (
    <ScheduledMissionsPanel
      services={{ schedule: services, saveFile, now: () => T0, timers }}
      entryToSchedule={entry}
      onEntryDone={onEntryDone}
      watchTargets={() => ({
        macro: [],
        skill: [{ id: "skill_1", label: "Send mail" }],
        history_plan: [],
        routine: [],
      })}
      locked={locked}
    />
  );
  const rendered = render(view(options.entry ?? null));
  return {
    ...fixture,
    desktop,
    watch,
    onEntryDone,
    saveFile,
    rerender: (e: ScheduleHistoryEntry | null, l?: boolean) => rendered.rerender(view(e, l)),
    user: userEvent.setup(),
  };
}

const row = (name: string) => screen.getByText(name, { selector: "li[data-schedule] span" }).closest("li")!;
const status = () => screen.getByRole("status").textContent;

describe("schedule rows", () => {
  it("show runs, markers, the watch line and the badges", () => {
    const { service, watch, rerender } = setup();
    const consequential = {
      ...hostPlan(),
      phases: [
        {
          ...hostPlan().phases[0],
          steps: [{ id: "s", action: "click", params: { windowId: "native_1", name: "Send" } }],
        },
      ],
    };
    const job = service.createFromHistory(historyEntry(consequential), {
      name: "Mail",
      recurrence: daily(),
      auto_pause_after_failures: 3,
      verification_policy: "strict",
      watch: {
        storageKey: "inbox",
        mode: "any_change",
        action: { kind: "skill", refId: "skill_1", label: "Send mail" },
      },
      window_readiness_manifest: manifestOf([
        { ...editorRequirement, launch_hint: { kind: "url", value: "https://x.test", confidence: "high" } },
      ]),
    });
    service.update(job.schedule_id, { consecutive_failures: 3, run_count: 1, last_status: "failed", enabled: false });
    watch.value = "3 unread";
    watch.change = { ts: T0 - 2 * 3600_000, prev: "2 unread", next: "3 unread" };
    rerender(null);

    const mail = row("Mail");
    expect(within(mail).getByText("1 run · failed").className).toContain("text-red-400");
    expect(within(mail).getByText("Not scheduled · Daily at 09:00")).toBeTruthy();
    expect(within(mail).getByText("· 3 fail streak/3").getAttribute("title")).toBe(
      "Auto-pauses at 3 consecutive failures",
    );
    expect(within(mail).getByText("· auto-paused")).toBeTruthy();
    expect(within(mail).getByText("· acts on change")).toBeTruthy();
    expect(within(mail).getByText("watching · last seen “3 unread” · last change 2h ago")).toBeTruthy();
    expect(within(mail).getByText("Will reopen URL")).toBeTruthy();
    expect(within(mail).getByText("consequential")).toBeTruthy();
    expect(within(mail).getByText("policy: strict")).toBeTruthy();
    expect((within(mail).getByRole("checkbox", { name: "on" }) as HTMLInputElement).checked).toBe(false);
    expect(within(mail).queryByRole("button", { name: "Fix windows" })).toBeNull();
  });

  it("disables Run now while mission controls are locked, and offers Fix windows only while waiting", async () => {
    const { service, rerender, user, fake } = setup();
    const job = service.createFromHistory(historyEntry(), { name: "Notes", recurrence: daily() });
    rerender(null, true);
    expect((within(row("Notes")).getByRole("button", { name: "Run now" }) as HTMLButtonElement).disabled).toBe(true);
    service.update(job.schedule_id, { last_status: "waiting_for_window" });
    rerender(null, false);
    expect(within(row("Notes")).getByText("Waiting for window")).toBeTruthy();
    expect(within(row("Notes")).getByRole("button", { name: "Fix windows" })).toBeTruthy();
    await user.click(within(row("Notes")).getByRole("button", { name: "Run now" }));
    await waitFor(() => expect(status()).toBe('Started "Notes".'));
    expect(fake.engine.loadPlanAndStart).toHaveBeenCalled();
  });
});

describe("the schedule form", () => {
  it("creates a schedule for the handed-over entry and says so", async () => {
    const { service, user, onEntryDone } = setup({ entry: historyEntry() });
    const form = screen.getByRole("form", { name: "Schedule mission" });
    expect(within(form).getByText("Local timezone: Europe/Berlin")).toBeTruthy();
    await waitFor(() => expect(within(form).getByText("notepad.exe · no fingerprint · input required")).toBeTruthy());
    await user.selectOptions(within(form).getByLabelText("Recurrence"), "daily");
    await user.clear(within(form).getByLabelText("Time"));
    await user.type(within(form).getByLabelText("Time"), "07:45");
    await user.click(within(form).getByRole("button", { name: "Create schedule" }));

    expect(status()).toBe("Schedule created.");
    expect(onEntryDone).toHaveBeenCalled();
    const [job] = service.list();
    expect(job).toMatchObject({
      name: "Type hello",
      recurrence: { kind: "daily", time_of_day: "07:45" },
      enabled: true,
      skip_if_busy: true,
    });
    expect(job.snapshot_payload.window_readiness_manifest?.requirements).toHaveLength(1);
    expect(within(row("Type hello")).getByText(/Daily at 07:45/)).toBeTruthy();
  });

  it("refuses to save with the first problem, and updates an edited schedule", async () => {
    const { service, user, rerender } = setup();
    service.createFromHistory(historyEntry(), { name: "Notes", recurrence: daily() });
    rerender(null);
    await user.click(within(row("Notes")).getByRole("button", { name: "Edit" }));
    const form = screen.getByRole("form", { name: "Edit scheduled mission" });
    await user.clear(within(form).getByLabelText("Name"));
    await user.clear(within(form).getByLabelText("Time"));
    await user.click(within(form).getByRole("button", { name: "Save changes" }));
    expect(within(form).getByRole("alert").textContent).toBe("Name is required.");
    await user.type(within(form).getByLabelText("Name"), "Evening notes");
    await user.type(within(form).getByLabelText("Time"), "19:00");
    await user.click(within(form).getByRole("button", { name: "Save changes" }));
    expect(status()).toBe("Schedule updated.");
    expect(service.list()[0]).toMatchObject({ name: "Evening notes", recurrence: { time_of_day: "19:00" } });
  });
});

describe("export and import", () => {
  const choose = (text: string) =>
    fireEvent.change(screen.getByTestId("Import file"), { target: { files: [new File([text], "s.json")] } });

  it("imports schedules disabled and says so; a bad file leaves the list as it was", async () => {
    const { service, saveFile, user, rerender } = setup();
    service.createFromHistory(historyEntry(), { name: "Notes", recurrence: daily() });
    rerender(null);
    await user.click(screen.getByRole("button", { name: "Export" }));
    expect(status()).toBe("Exported scheduled missions JSON.");
    const [name, text] = saveFile.mock.lastCall!;
    expect(name).toBe(`corvanthe-scheduled-missions-${T0}.json`);
    service.remove(service.list()[0].schedule_id);

    choose(text);
    await waitFor(() => expect(status()).toBe("Imported 1 schedule(s) — 1 disabled until you review and enable them."));
    expect((within(row("Notes")).getByRole("checkbox", { name: "on" }) as HTMLInputElement).checked).toBe(false);

    choose("{not json");
    await waitFor(() => expect(status()).not.toMatch(/^Imported/));
    expect(service.list()).toHaveLength(1);
  });
});

describe("Fix windows", () => {
  async function openFix() {
    const context = setup();
    const job = context.service.createFromHistory(historyEntry(), {
      name: "Notes",
      recurrence: daily(),
      window_readiness_manifest: manifestOf(),
    });
    context.service.update(job.schedule_id, {
      last_status: "waiting_for_window",
      last_error: "Could not find the required window (Notes).",
    });
    context.rerender(null);
    await context.user.click(within(row("Notes")).getByRole("button", { name: "Fix windows" }));
    const dialog = screen.getByRole("dialog", { name: "Fix required windows" });
    return { ...context, job, dialog };
  }
  const windowRow = (dialog: HTMLElement, label: string) =>
    within(dialog)
      .getByRole("checkbox", { name: `Select ${label}` })
      .closest("li")!;

  it("maps a missing requirement to the chosen window and rewrites it in the schedule", async () => {
    const { service, job, dialog, desktop, user } = await openFix();
    expect(
      within(dialog).getByText("Notes · choose a tracked or current native window for each missing requirement."),
    ).toBeTruthy();
    expect(within(dialog).getByText("Could not find the required window (Notes).")).toBeTruthy();
    expect(desktop.refreshNativeWindows).toHaveBeenCalled();
    await user.click(within(windowRow(dialog, "Notes (notepad.exe)")).getByRole("button", { name: "Use for this" }));

    await waitFor(() => expect(within(dialog).getByText("Mapped requirement to Notes.")).toBeTruthy());
    expect(desktop.startSession).toHaveBeenCalledWith("native_1002");
    const requirement = (
      service.getById(job.schedule_id)!.snapshot_payload.window_readiness_manifest as WindowReadinessManifest
    ).requirements[0];
    expect(requirement).toMatchObject({
      original_window_id: "native_1002",
      original_native_hwnd: 1002,
      title_snapshot: "Notes",
      process_snapshot: "notepad.exe",
      last_resolved_window_id: "native_1002",
      last_resolved_at: T0,
    });
  });

  it("keeps the requirement when tracking is refused, and runs the schedule from the dialog", async () => {
    const { service, job, dialog, desktop, fake, user } = await openFix();
    desktop.startSession.mockRejectedValueOnce(new Error("Maximum concurrent sessions (8) reached."));
    const notes = windowRow(dialog, "Notes (notepad.exe)");
    await user.click(within(notes).getByRole("button", { name: "Use for this" }));
    expect((await within(notes).findByRole("alert")).textContent).toBe("Maximum concurrent sessions (8) reached.");
    expect(service.getById(job.schedule_id)!.snapshot_payload.window_readiness_manifest).toEqual(manifestOf());

    await user.click(within(dialog).getByRole("button", { name: "Try run now" }));
    await waitFor(() => expect(fake.engine.loadPlanAndStart).toHaveBeenCalled());
    await user.click(within(dialog).getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog", { name: "Fix required windows" })).toBeNull();
  });
});

describe("schedules read by type", () => {
  /** A schedule as another app's export holds it: every member a schedule must have, but no last_status. */
  function withoutStatus(name: string) {
    const { service } = scheduleFixture();
    const job = service.createFromHistory(historyEntry(), { name, recurrence: daily() });
    const stored = structuredClone(job) as Partial<typeof job>;
    delete stored.last_status;
    return stored;
  }
  const good = () => {
    const { service } = scheduleFixture();
    return service.createFromHistory(historyEntry(), { name: "Good", recurrence: daily("10:00") });
  };
  const wrongShapes = () => [
    {
      ...withoutStatus("Watch a text"),
      watch: "x",
      execution_options: null,
      recurrence: { ...daily(), days_of_week: "x" },
    },
    { ...withoutStatus("Bad plan"), snapshot_payload: { goal: "g", saved_at: 1, plan: "x" } },
    { ...withoutStatus("Bad time"), recurrence: { ...daily(), time_of_day: "soon" } },
    null,
    "x",
  ];

  it("shows the stored good schedule and one without last_status, at load and after a restart", () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const storage = memoryStorage({
      [SCHEDULE_STORAGE_KEY]: JSON.stringify([good(), withoutStatus("No status"), ...wrongShapes()]),
    });
    setup({ storage });
    const names = () =>
      [...document.querySelectorAll("li[data-schedule]")].map((li) => li.querySelector("span")?.textContent);
    expect(names()).toEqual(["No status", "Watch a text", "Good"]);
    expect(within(row("No status")).getByText("0 runs · never run")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    cleanup();
    setup({ storage });
    expect(names()).toEqual(["No status", "Watch a text", "Good"]);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });

  it("restores a backup holding a schedule without last_status, and the tab shows it beside the good one", async () => {
    const storage = memoryStorage({ [SCHEDULE_STORAGE_KEY]: JSON.stringify([good()]) });
    const { service } = setup({ storage });
    const backup = JSON.stringify({
      schema: BACKUP_SCHEMA,
      exportedAt: 1,
      sections: { schedules: JSON.stringify({ schedules: [withoutStatus("Restored"), ...wrongShapes()] }) },
    });
    const owners = { schedules: service, now: () => T0 } as unknown as BackupOwners;
    const answer = await importWorkspaceBackup(owners, backup);
    expect(answer.results).toEqual([{ section: "schedules", ok: true, detail: "2 schedule(s)" }]);
    await waitFor(() => expect(row("Restored")).toBeTruthy());
    expect(within(row("Restored")).getByText("0 runs · never run")).toBeTruthy();
    expect(row("Good")).toBeTruthy();
    cleanup();
    setup({ storage });
    expect(row("Restored")).toBeTruthy();
    expect(row("Good")).toBeTruthy();
  });
});
