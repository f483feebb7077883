// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { fakeDownloads } from "../../testing/fakeDownloads";
import { manualTimers } from "../../testing/manualTimers";
import type { RestoreAnswer, RestoreOptions } from "../workspaceBackup";
import { BackupRestoreSection, type BackupRestorePorts } from "./BackupRestoreSection";

// Fourteen hours east of UTC, so a local date would name the next day.
beforeAll(() => {
  process.env.TZ = "Pacific/Kiritimati";
});
afterEach(cleanup);

const LATE_EVENING_UTC = Date.parse("2026-12-31T23:30:00Z");

function ports(overrides: Partial<BackupRestorePorts> = {}): BackupRestorePorts {
  return {
    exportBackup: vi.fn(async () => '{"schema":"corvanthe-workspace-backup-v1"}'),
    importBackup: vi.fn(async () => ({ ok: true, results: [] })),
    saveTextFile: fakeDownloads().save,
    now: () => LATE_EVENING_UTC,
    timers: manualTimers(),
    ...overrides,
  };
}

function chooseFile(text: string) {
  const input = screen.getByTestId("backup-file-input") as HTMLInputElement;
  fireEvent.change(input, { target: { files: [new File([text], "backup.json", { type: "application/json" })] } });
}

describe("export", () => {
  it("saves the backup under the UTC date of now, with preferences only when asked", async () => {
    const p = ports();
    render(<BackupRestoreSection ports={p} afterRestore={vi.fn()} />);
    expect(new Date(LATE_EVENING_UTC).getDate()).toBe(1); // the local day has already turned
    fireEvent.click(screen.getByRole("button", { name: "Export workspace" }));
    await waitFor(() => expect(p.saveTextFile).toHaveBeenCalledTimes(1));
    expect(p.exportBackup).toHaveBeenLastCalledWith({ includeSettings: false });
    expect(p.saveTextFile).toHaveBeenCalledWith(
      "corvanthe-workspace-backup-2026-12-31.json",
      '{"schema":"corvanthe-workspace-backup-v1"}',
    );

    fireEvent.click(screen.getByLabelText("Include preferences (model routing, verification — still no API keys)"));
    fireEvent.click(screen.getByRole("button", { name: "Export workspace" }));
    await waitFor(() => expect(p.saveTextFile).toHaveBeenCalledTimes(2));
    expect(p.exportBackup).toHaveBeenLastCalledWith({ includeSettings: true });
  });

  it("says where the backup went for five seconds", async () => {
    const timers = manualTimers();
    render(<BackupRestoreSection ports={ports({ timers })} afterRestore={vi.fn()} />);
    fireEvent.click(screen.getByRole("button", { name: "Export workspace" }));
    const saved = "Saved corvanthe-workspace-backup-2026-12-31.json to Downloads.";
    expect((await screen.findByRole("status")).textContent).toBe(saved);
    act(() => timers.fire(4999));
    expect(screen.getByRole("status").textContent).toBe(saved);
    act(() => timers.fire(5000));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("names the file each save wrote, only once the save answered; a failed save says so", async () => {
    const downloads = fakeDownloads();
    const timers = manualTimers();
    render(<BackupRestoreSection ports={ports({ timers, saveTextFile: downloads.save })} afterRestore={vi.fn()} />);
    const exportOnce = async (expected: string) => {
      downloads.hold();
      fireEvent.click(screen.getByRole("button", { name: "Export workspace" }));
      await waitFor(() => expect(downloads.save).toHaveBeenCalled());
      expect(screen.queryByRole("status")).toBeNull();
      act(() => downloads.release());
      expect((await screen.findByRole("status")).textContent).toBe(expected);
      act(() => timers.fire(5000));
      downloads.save.mockClear();
    };
    await exportOnce("Saved corvanthe-workspace-backup-2026-12-31.json to Downloads.");
    await exportOnce("Saved corvanthe-workspace-backup-2026-12-31 (1).json to Downloads.");
    expect([...downloads.files.keys()]).toEqual([
      "corvanthe-workspace-backup-2026-12-31.json",
      "corvanthe-workspace-backup-2026-12-31 (1).json",
    ]);

    downloads.failWith("save corvanthe-workspace-backup-2026-12-31.json in /home/u/Downloads: No space left on device");
    fireEvent.click(screen.getByRole("button", { name: "Export workspace" }));
    expect(
      await screen.findByText(
        "Could not save corvanthe-workspace-backup-2026-12-31.json: save corvanthe-workspace-backup-2026-12-31.json in /home/u/Downloads: No space left on device",
      ),
    ).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows a failed export and saves nothing", async () => {
    const p = ports({ exportBackup: vi.fn(async () => Promise.reject(new Error("skills store unreadable"))) });
    render(<BackupRestoreSection ports={p} afterRestore={vi.fn()} />);
    fireEvent.click(screen.getByRole("button", { name: "Export workspace" }));
    expect(await screen.findByText("skills store unreadable")).toBeTruthy();
    expect(p.saveTextFile).not.toHaveBeenCalled();
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("restore", () => {
  it.each<[string, RestoreAnswer, string[]]>([
    [
      "every section merged",
      {
        ok: true,
        results: [
          { section: "skills", ok: true, detail: "2 skill(s)" },
          { section: "missionHistory", ok: true, detail: "1 entrie(s)" },
        ],
      },
      ["Restore complete", "✓ skills — 2 skill(s)", "✓ missionHistory — 1 entrie(s)"],
    ],
    [
      "one section refused",
      {
        ok: false,
        results: [
          { section: "skills", ok: true, detail: "2 skill(s)" },
          { section: "worldModel", ok: false, detail: "The world model state was refused." },
        ],
      },
      ["Restore finished with issues", "✓ skills — 2 skill(s)", "✗ worldModel — The world model state was refused."],
    ],
    [
      "not a backup",
      { ok: false, results: [], error: "Not a Corvanthe Halyx workspace backup file." },
      ["Not a Corvanthe Halyx workspace backup file."],
    ],
  ])("shows the answer lines: %s", async (_name, answer, lines) => {
    const afterRestore = vi.fn();
    const p = ports({ importBackup: vi.fn(async () => answer) });
    render(<BackupRestoreSection ports={p} afterRestore={afterRestore} />);
    chooseFile('{"schema":"x"}');
    await waitFor(() => expect(afterRestore).toHaveBeenCalledTimes(1));
    expect(p.importBackup).toHaveBeenCalledWith(
      '{"schema":"x"}',
      expect.objectContaining({ confirmHost: expect.any(Function) }),
    );
    const status = screen.getByRole("status");
    const shown = [
      status.querySelector("p")!.textContent,
      ...[...status.querySelectorAll("li")].map((li) => li.textContent),
    ];
    expect(shown).toEqual(lines);
  });

  it("shows a restore that threw and still refreshes what it may have merged", async () => {
    const afterRestore = vi.fn();
    const p = ports({ importBackup: vi.fn(async () => Promise.reject(new Error("skills store locked"))) });
    render(<BackupRestoreSection ports={p} afterRestore={afterRestore} />);
    chooseFile("{}");
    expect(await screen.findByText("skills store locked")).toBeTruthy();
    expect(afterRestore).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Restore from backup" }).hasAttribute("disabled")).toBe(false);
  });

  it("asks in place before model calls go to a host the file names", async () => {
    const confirm = vi.spyOn(window, "confirm");
    let asked: Promise<boolean> | undefined;
    const p = ports({
      importBackup: vi.fn(async (_text: string, questions: Required<RestoreOptions>) => {
        asked = questions.confirmHost("models.example.net");
        const yes = await asked;
        return {
          ok: true,
          results: [
            {
              section: "settings",
              ok: true,
              detail: yes ? "with API keys" : "without API keys · model endpoints kept",
            },
          ],
        };
      }),
    });
    render(<BackupRestoreSection ports={p} afterRestore={vi.fn()} />);
    chooseFile("{}");
    expect(await screen.findByText("Send model calls to models.example.net?")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "No" })));
    await expect(asked).resolves.toBe(false);
    expect(await screen.findByText("✓ settings — without API keys · model endpoints kept")).toBeTruthy();
    expect(screen.queryByText("Send model calls to models.example.net?")).toBeNull();
    expect(confirm).not.toHaveBeenCalled();
  });

  it("answers no for a question still open when the dialog closes", async () => {
    let asked: Promise<boolean> | undefined;
    const p = ports({
      importBackup: vi.fn(async (_text: string, questions: Required<RestoreOptions>) => {
        asked = questions.confirmHost("models.example.net");
        await asked;
        return { ok: true, results: [] };
      }),
    });
    const view = render(<BackupRestoreSection ports={p} afterRestore={vi.fn()} />);
    chooseFile("{}");
    await screen.findByText("Send model calls to models.example.net?");
    act(() => view.unmount());
    await expect(asked).resolves.toBe(false);
  });
});
