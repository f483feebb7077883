// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SnapshotInfo } from "../workspaceAutoBackup";
import { AutoBackupsSection, type AutoBackupPort } from "./AutoBackupsSection";

afterEach(cleanup);

const QUESTION =
  "Restore this automatic snapshot? It merges into your current workspace (later-wins by id); the desktop world model is replaced wholesale.";

/** A snapshot list in memory: "Back up now" adds one at the next clock time. */
function fakeBackups(initial: SnapshotInfo[] = []) {
  const list = [...initial];
  let clock = 2_000;
  const backups: AutoBackupPort = {
    snapshotNow: vi.fn(async () => {
      clock += 1;
      const info = { key: `snapshot_${clock}`, exportedAt: clock, approxBytes: 2048 };
      list.unshift(info);
      return info;
    }),
    listSnapshots: vi.fn(async () => [...list]),
    restoreSnapshot: vi.fn(async () => ({
      ok: true,
      results: [{ section: "skills", ok: true, detail: "3 skill(s)" }],
    })),
  };
  return backups;
}

const rows = () => screen.queryAllByRole("listitem").map((row) => row.getAttribute("data-snapshot"));
const show = (backups: AutoBackupPort, afterRestore = vi.fn()) =>
  render(<AutoBackupsSection backups={backups} afterRestore={afterRestore} localTime={(ms) => `t${ms}`} />);

describe("automatic backups", () => {
  it("lists nothing yet, then a manual snapshot with its time and size", async () => {
    const backups = fakeBackups();
    show(backups);
    expect(await screen.findByText("No automatic snapshots yet.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Back up now" }));
    await waitFor(() => expect(rows()).toEqual(["snapshot_2001"]));
    expect(backups.snapshotNow).toHaveBeenCalledWith("manual");
    expect(screen.getByText("t2001")).toBeTruthy();
    expect(screen.getByText("2.0 KB")).toBeTruthy();
  });

  it("asks in place before restoring and restores only on yes", async () => {
    const confirm = vi.spyOn(window, "confirm");
    const afterRestore = vi.fn();
    const backups = fakeBackups([{ key: "snapshot_1000", exportedAt: 1000, approxBytes: 10 }]);
    show(backups, afterRestore);
    fireEvent.click(await screen.findByRole("button", { name: "Restore" }));
    expect(screen.getByText(QUESTION)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByText(QUESTION)).toBeNull();
    expect(backups.restoreSnapshot).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Restore" }));
    fireEvent.click(screen.getByRole("button", { name: "Restore snapshot" }));
    expect(await screen.findByText("Restore complete")).toBeTruthy();
    expect(screen.getByText("✓ skills — 3 skill(s)")).toBeTruthy();
    expect(backups.restoreSnapshot).toHaveBeenCalledWith("snapshot_1000");
    expect(afterRestore).toHaveBeenCalledTimes(1);
    expect(confirm).not.toHaveBeenCalled();
  });

  it("shows a snapshot that went missing as its error", async () => {
    const backups = fakeBackups([{ key: "snapshot_1000", exportedAt: 1000, approxBytes: 10 }]);
    backups.restoreSnapshot = vi.fn(async () => ({ ok: false, results: [], error: "Snapshot not found." }));
    show(backups);
    fireEvent.click(await screen.findByRole("button", { name: "Restore" }));
    fireEvent.click(screen.getByRole("button", { name: "Restore snapshot" }));
    expect(await screen.findByText("Snapshot not found.")).toBeTruthy();
  });
});
