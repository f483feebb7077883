// @vitest-environment jsdom
import { fakeDownloads } from "../../testing/fakeDownloads";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeDialog } from "../../testing/fakeSettingsDialog";
import { manualTimers } from "../../testing/manualTimers";
import { type DataSectionPorts, registerDataSections } from "./dataSections";
import { SettingsDialog } from "./SettingsDialog";

afterEach(cleanup);

function ports(overrides: Partial<DataSectionPorts> = {}): DataSectionPorts {
  return {
    notificationPermission: { state: () => "default", request: vi.fn(async () => "granted") },
    backup: {
      exportBackup: vi.fn(async () => "{}"),
      importBackup: vi.fn(async () => ({ ok: true, results: [] })),
      saveTextFile: fakeDownloads().save,
      now: () => 0,
      timers: manualTimers(),
    },
    autoBackup: {
      snapshotNow: vi.fn(async () => null),
      listSnapshots: vi.fn(async () => []),
      restoreSnapshot: vi.fn(async () => ({ ok: true, results: [] })),
    },
    data: { summarize: vi.fn(async () => []), readJson: vi.fn(async () => null), clear: vi.fn(async () => true) },
    ...overrides,
  };
}

async function openDataTab(p: DataSectionPorts, isShell: boolean) {
  const dialog = fakeDialog({ isShell: () => isShell });
  registerDataSections((tab, section) => dialog.sections.register(tab, section), p);
  await dialog.settings.ensureLoaded();
  await dialog.sections.preload();
  await act(async () => {
    render(<SettingsDialog services={dialog.services} sections={dialog.sections} firstTab="data" onClose={vi.fn()} />);
  });
  return dialog;
}

const headings = () => [...document.querySelectorAll("[role=tabpanel] h3")].map((h) => h.textContent);

describe("the Data & Alerts tab", () => {
  it.each([
    [
      true,
      ["App updates", "Notifications & cost alerts", "Workspace backup & restore", "Automatic backups", "Your data"],
    ],
    [false, ["App updates", "Notifications & cost alerts", "Workspace backup & restore", "Your data"]],
  ])("lists its sections after App updates (shell %s)", async (isShell, expected) => {
    const p = ports();
    await openDataTab(p, isShell);
    expect(headings()).toEqual(expected);
    expect(p.autoBackup.listSnapshots).toHaveBeenCalledTimes(isShell ? 1 : 0);
  });

  it("keeps system notifications in the working copy until Save Settings", async () => {
    const p = ports();
    const dialog = await openDataTab(p, true);
    fireEvent.click(screen.getByLabelText("System notifications when Halyx is in the background"));
    await waitFor(() =>
      expect(
        (screen.getByLabelText("System notifications when Halyx is in the background") as HTMLInputElement).checked,
      ).toBe(true),
    );
    expect(p.notificationPermission.request).toHaveBeenCalledTimes(1);
    expect(dialog.settings.getSettings().notifications.osEscalation).toBe(false);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save Settings" })));
    expect(dialog.settings.getSettings().notifications.osEscalation).toBe(true);
  });

  it("after a restore refreshes the inventory and reloads the restored settings", async () => {
    const p = ports();
    const dialog = await openDataTab(p, true);
    p.backup.importBackup = vi.fn(async () => {
      await dialog.settings.updateSettings({ notifications: { dailyTokenAlert: 7000 } });
      return { ok: true, results: [{ section: "settings", ok: true, detail: "without API keys" }] };
    });
    expect(p.data.summarize).toHaveBeenCalledTimes(1);
    const input = screen.getByTestId("backup-file-input");
    fireEvent.change(input, { target: { files: [new File(["{}"], "b.json")] } });
    expect(await screen.findByText("Restore complete")).toBeTruthy();
    expect(p.data.summarize).toHaveBeenCalledTimes(2);
    // The number field takes a new value from its effect, which may run a render after the answer.
    const threshold = screen.getByLabelText("Daily token alert threshold (estimated)") as HTMLInputElement;
    await waitFor(() => expect(threshold.value).toBe("7000"));
  });
});
