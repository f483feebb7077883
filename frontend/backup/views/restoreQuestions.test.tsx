// @vitest-environment jsdom
// The questions a restore asks, answered Yes and No in the section, through the real restore and the
// real settings service.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { MemoryStorage } from "../../testing/fakeNative";
import { pageSettingsService } from "../../testing/fakeSettingsDialog";
import { BACKUP_SCHEMA, type BackupOwners, importWorkspaceBackup } from "../workspaceBackup";
import { BackupRestoreSection } from "./BackupRestoreSection";

afterEach(cleanup);

async function restoreWorld() {
  const settings = pageSettingsService(new MemoryStorage());
  await settings.ensureLoaded();
  await settings.updateSettings({ apiKeys: { google: "my-key" } });
  const org = { documents: [{ id: "d1" }], processes: [] as unknown[] };
  const world = { locations: [{ id: "l1" }] as unknown[] };
  const owners: BackupOwners = {
    recordings: { exportJson: () => "{}", importRecordings: () => ({ ok: true, count: 0 }) },
    skills: { exportJson: () => "{}", importEntries: () => ({ ok: true, count: 0 }) },
    history: { exportJson: () => "{}", importEntries: () => ({ ok: true, count: 0 }) },
    schedules: { exportJson: () => "{}", importJson: () => ({ ok: true, count: 0 }) },
    routines: { list: () => [], mergeImported: () => 0 },
    memory: { exportJson: () => "[]", importJson: () => ({ imported: 0 }) },
    verdicts: { list: () => [], append: () => undefined, read: () => [] },
    tailor: {
      hasContent: async () => org.documents.length > 0,
      documentCount: async () => org.documents.length,
      exportOrgModel: () => "{}",
      exportCandidates: () => "{}",
      replaceOrgModel: vi.fn((state: unknown) => (Object.assign(org, state), true)),
      importCandidates: () => ({ ok: true, count: 1 }),
    },
    world: {
      load: async () => world,
      replace: vi.fn((state: unknown) => (Object.assign(world, state), true)),
      hasContent: async () => world.locations.length > 0,
    },
    settings: {
      get: () => settings.getSettings() as unknown as Record<string, unknown>,
      update: (patch) => settings.updateSettings(patch),
      hostsNeedingConfirmation: () => [],
      keyStorage: () => settings.keyStorage(),
    },
    now: () => 1,
  };
  render(
    <BackupRestoreSection
      ports={{
        exportBackup: async () => "{}",
        importBackup: (text, questions) => importWorkspaceBackup(owners, text, questions),
        saveTextFile: vi.fn(),
        now: () => 1,
        timers: browserTimers,
      }}
      afterRestore={vi.fn()}
    />,
  );
  return { settings, org, world, owners };
}

function restore(sections: Record<string, unknown>) {
  const file = JSON.stringify({ schema: BACKUP_SCHEMA, exportedAt: 1, sections });
  const input = screen.getByTestId("backup-file-input") as HTMLInputElement;
  fireEvent.change(input, { target: { files: [new File([file], "backup.json", { type: "application/json" })] } });
}

async function answer(question: string, yes: boolean) {
  expect(await screen.findByText(question)).toBeTruthy();
  await act(async () => fireEvent.click(screen.getByRole("button", { name: yes ? "Yes" : "No" })));
}

const lines = () => [...screen.getByRole("status").querySelectorAll("li")].map((li) => li.textContent);

const PRIVACY_CHANGED =
  "privacy settings changed: tailor.cloudAllowed, tailor.injectOrgMatrix, browserAutomation.cdpEnabled, modelRouting.planning, verification.enforcement";

describe("a restore holding API keys", () => {
  const sections = {
    settings: {
      apiKeys: { google: "their-key", openai: "their-other-key", anthropic: " " },
      tailor: { cloudAllowed: false, injectOrgMatrix: true },
      browserAutomation: { cdpEnabled: true },
      modelRouting: { planning: "gemini-3.1-flash-preview" },
      verification: { enforcement: "enforce" },
    },
  };

  it.each([
    [true, "their-key", `✓ settings — with API keys (kept in this page's memory only) · ${PRIVACY_CHANGED}`],
    [false, "my-key", `✓ settings — without API keys · ${PRIVACY_CHANGED}`],
  ])("answered yes=%s keeps %s and names every privacy setting it changed", async (yes, google, line) => {
    const { settings } = await restoreWorld();
    restore(sections);
    await answer("This backup holds API keys for: Google, OpenAI. Use them in place of yours?", yes);
    await waitFor(() => expect(lines()).toEqual([line]));
    expect(settings.getSettings().apiKeys.google).toBe(google);
    expect(settings.getSettings().browserAutomation.cdpEnabled).toBe(true);
  });

  it("asks nothing when every key is blank", async () => {
    await restoreWorld();
    restore({ settings: { apiKeys: { google: "" }, verification: { enforcement: "enforce" } } });
    await waitFor(() =>
      expect(lines()).toEqual(["✓ settings — without API keys · privacy settings changed: verification.enforcement"]),
    );
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("a restore replacing the Tailor model and the world model", () => {
  const sections = {
    tailorOrgModel: JSON.stringify({ state: { documents: [], processes: [] } }),
    tailorCandidates: JSON.stringify({ candidates: [{ id: "c" }] }),
    worldModel: { locations: [] },
  };

  it.each([
    [
      true,
      [
        "✓ tailorOrgModel — replaced (re-import documents to rebuild corpus text)",
        "✓ tailorCandidates — 1 candidate(s) merged",
        "✓ worldModel — replaced",
      ],
      0,
    ],
    [false, ["✓ tailorOrgModel — kept", "✓ tailorCandidates — kept", "✓ worldModel — kept"], 1],
  ])("answered yes=%s says what happened to each", async (yes, expected, left) => {
    const { org, world } = await restoreWorld();
    restore(sections);
    await answer(
      "This backup replaces your Tailor model (1 documents) and your desktop world model. Replace them?",
      yes,
    );
    await waitFor(() => expect(lines()).toEqual(expected));
    expect(org.documents).toHaveLength(left);
    expect(world.locations).toHaveLength(left);
  });

  it("asks only about the model a restore would empty", async () => {
    const { org, owners } = await restoreWorld();
    org.documents = [];
    restore(sections);
    await answer("This backup replaces your desktop world model. Replace it?", false);
    await waitFor(() => expect(lines()).toContain("✓ worldModel — kept"));
    expect(owners.tailor!.replaceOrgModel).toHaveBeenCalled();
  });
});
