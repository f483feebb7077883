// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import { type CategoryClears, clearDataCategory, readDataCategoryJson, summarizeDataCategories } from "../dataRegistry";
import { DataInventory } from "./dataInventory";
import { YourDataSection } from "./YourDataSection";

afterEach(cleanup);

const SKILLS = "corvanthe_halyx_skills_v1";
const GOALS = "corvanthe_halyx_mission_goal_history_v1";
const SETTINGS = "corvanthe_halyx_settings";

/** The real registry over memory storage: two skills, one goal list holding markup, saved settings. */
function setup(clears: CategoryClears = {}) {
  const storage = new MemoryStorage();
  storage.setItem(SKILLS, '[{"id":"a"},{"id":"b"}]');
  storage.setItem(GOALS, '["<b>bold</b> goal"]');
  storage.setItem(SETTINGS, '{"theme":"dark"}');
  const inventory = new DataInventory({
    summarize: () => summarizeDataCategories(storage),
    readJson: (id) => readDataCategoryJson(id, storage),
    clear: (id) => clearDataCategory(id, clears, storage),
  });
  render(<YourDataSection inventory={inventory} />);
  return { storage };
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-category="${id}"]`)!;
const button = (id: string, name: string) => within(row(id)).getByRole("button", { name }) as HTMLButtonElement;

describe("your data", () => {
  it("shows the total and each category's count, size, keys and sensitivity", async () => {
    const { storage } = setup();
    await waitFor(() => expect(row("skills")).toBeTruthy());
    const bytes = [SKILLS, GOALS, SETTINGS].reduce((sum, key) => sum + storage.getItem(key)!.length, 0);
    expect(screen.getByText(`${bytes} B total · all local`)).toBeTruthy();
    expect(document.querySelectorAll("[data-category]")).toHaveLength(19);
    expect(row("skills").textContent).toContain("2 entries · 23 B");
    expect(row("skills").textContent).toContain(`${SKILLS} · skills.json`);
    expect(row("goalHistory").textContent).toContain("1 entry");
    expect(row("missionQueue").textContent).toContain("0 entries · 0 B");
    expect(row("worldModel").textContent).toContain("Contains window titles and site origins you tracked.");
  });

  it("opens the raw JSON re-indented, as text, never markup", async () => {
    setup();
    await waitFor(() => expect(row("goalHistory")).toBeTruthy());
    fireEvent.click(button("goalHistory", "View raw JSON"));
    const view = await screen.findByRole("dialog", { name: "Goal history — raw JSON" });
    expect(view.querySelector("pre")!.textContent).toBe('[\n  "<b>bold</b> goal"\n]');
    expect(view.querySelector("b")).toBeNull();
    fireEvent.click(within(view).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["an empty category", "missionQueue", true, true],
    ["the settings, even when saved", "settings", false, true],
    ["a category holding data", "skills", false, false],
  ])("disables for %s: raw view %s, clear %s", async (_name, id, rawDisabled, clearDisabled) => {
    setup();
    await waitFor(() => expect(row(id)).toBeTruthy());
    expect(button(id, "View raw JSON").disabled).toBe(rawDisabled);
    expect(button(id, "Clear").disabled).toBe(clearDisabled);
  });

  it("asks before clearing, then clears and refreshes the row", async () => {
    const { storage } = setup();
    await waitFor(() => expect(row("skills")).toBeTruthy());
    fireEvent.click(button("skills", "Clear"));
    fireEvent.click(button("skills", "Cancel"));
    expect(storage.getItem(SKILLS)).not.toBeNull();

    fireEvent.click(button("skills", "Clear"));
    fireEvent.click(button("skills", "Really clear?"));
    await waitFor(() => expect(row("skills").textContent).toContain("0 entries · 0 B"));
    expect(storage.getItem(SKILLS)).toBeNull();
    expect(button("skills", "Clear").disabled).toBe(true);
  });

  it("says so when an owner's clear fails, and keeps the data", async () => {
    const { storage } = setup({ skills: vi.fn(() => Promise.reject(new Error("store locked"))) });
    await waitFor(() => expect(row("skills")).toBeTruthy());
    fireEvent.click(button("skills", "Clear"));
    fireEvent.click(button("skills", "Really clear?"));
    expect(await within(row("skills")).findByText(/Clearing Skills failed/)).toBeTruthy();
    expect(row("skills").textContent).toContain("2 entries");
    expect(storage.getItem(SKILLS)).not.toBeNull();
  });
});
