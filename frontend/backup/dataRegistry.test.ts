import { describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../testing/fakeNative";
import {
  clearDataCategory,
  dataRegistry,
  formatBytes,
  readDataCategoryJson,
  summarizeDataCategories,
} from "./dataRegistry";

describe("the data registry", () => {
  it("lists the 19 categories in display order", () => {
    expect(dataRegistry.map((c) => c.id)).toEqual([
      "recordings",
      "skills",
      "missionHistory",
      "schedules",
      "verdicts",
      "worldModel",
      "proceduralMemory",
      "systemLogs",
      "liveSessions",
      "goalHistory",
      "actionJournal",
      "notifications",
      "missionQueue",
      "llmUsage",
      "workspaceArtifacts",
      "settings",
      "environments",
      "tailor",
      "environmentAudit",
    ]);
  });

  it("counts entries from the first key holding text and sizes every key", async () => {
    const storage = new MemoryStorage();
    storage.setItem("corvanthe_halyx_recordings_v1", '[{"a":1},{"b":2},{"c":3}]');
    storage.setItem("corvanthe_halyx_skills_v1", '{"x":1}');
    storage.setItem("corvanthe_halyx_mission_plan_history_v1", "{not json");
    storage.setItem("corvanthe_halyx_environments_v1", "[]");
    storage.setItem("corvanthe_halyx_environment_active_v1", '"env_1"');
    const rows = Object.fromEntries((await summarizeDataCategories(storage)).map((row) => [row.id, row]));
    expect(rows.recordings).toMatchObject({ entryCount: 3, approxBytes: 25 });
    expect(rows.skills.entryCount).toBe(1);
    expect(rows.missionHistory.entryCount).toBe(1);
    expect(rows.environments).toMatchObject({ entryCount: 0, approxBytes: 9 });
    expect(rows.notifications).toMatchObject({ entryCount: 0, approxBytes: 0 });
    expect(formatBytes(rows.notifications.approxBytes)).toBe("0 B");
  });

  it("reads the store-file copy where the local keys are empty, and re-indents the raw JSON", async () => {
    const storage = new MemoryStorage();
    const storeFile = { read: vi.fn(async (id: string) => (id === "settings" ? '{"theme":"dark"}' : null)) };
    const rows = await summarizeDataCategories(storage, storeFile);
    expect(rows.find((row) => row.id === "settings")?.entryCount).toBe(1);
    expect(await readDataCategoryJson("settings", storage, storeFile)).toBe('{\n  "theme": "dark"\n}');
    storage.setItem("corvanthe_halyx_settings", '{"apiKeys":{"google":"g-secret","openai":""},"theme":"x"}');
    const raw = await readDataCategoryJson("settings", storage);
    expect(raw).not.toContain("g-secret");
    expect(JSON.parse(raw!).apiKeys).toEqual({ google: "••••••••", openai: "" });
    storage.setItem("corvanthe_halyx_notifications_v1", "plain");
    expect(await readDataCategoryJson("notifications", storage)).toBe("plain");
    expect(await readDataCategoryJson("nothing", storage)).toBeNull();
  });

  it("clears through the owner where one is given, else removes the keys; unknown ids and failures answer false", async () => {
    const storage = new MemoryStorage();
    storage.setItem("corvanthe_halyx_llm_usage_daily_v1", "[]");
    const clearVerdicts = vi.fn(async () => undefined);
    expect(await clearDataCategory("verdicts", { verdicts: clearVerdicts }, storage)).toBe(true);
    expect(clearVerdicts).toHaveBeenCalled();
    expect(await clearDataCategory("llmUsage", {}, storage)).toBe(true);
    expect(storage.getItem("corvanthe_halyx_llm_usage_daily_v1")).toBeNull();
    expect(await clearDataCategory("unknown", {}, storage)).toBe(false);
    const failing = () => Promise.reject(new Error("locked"));
    expect(await clearDataCategory("skills", { skills: failing }, storage)).toBe(false);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [3 * 1_048_576, "3.00 MB"],
  ])("formats %d bytes", (n, text) => expect(formatBytes(n)).toBe(text));
});
