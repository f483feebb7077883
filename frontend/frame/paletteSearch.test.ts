import { describe, expect, it } from "vitest";
import type { PaletteCommand } from "./commandCatalogue";
import { type CatalogueActions, type CatalogueSources, buildCommandCatalogue } from "./commandCatalogue";
import { scoreCommandMatch, searchCommands } from "./paletteSearch";

const command = (id: string, title: string, group = "Navigate", keywords?: string): PaletteCommand => ({
  id,
  group,
  title,
  keywords,
  action: () => undefined,
});

describe("scoreCommandMatch", () => {
  it.each([
    ["an empty query", "  ", "Go to Schedule", 0],
    ["a letter the text lacks in order", "gx", "Go to Schedule", null],
    ["letters out of order", "sg", "Go to Schedule", null],
  ])("%s", (_case, query, text, expected) => {
    expect(scoreCommandMatch(query, text)).toBe(expected);
  });

  it("ranks word starts above letters inside words", () => {
    const starts = scoreCommandMatch("gs", "Go to Schedule")!;
    const inside = scoreCommandMatch("gs", "Tell Tailor how something works…")!;
    // g at 0 (+1 +3), s at 6 after a space (+1 +3), minus 0.06.
    expect(starts).toBeCloseTo(7.94, 5);
    expect(inside).toBeLessThan(starts);
  });

  it("adds the contains bonus and the run of adjacent letters", () => {
    // "set" inside "Open Settings": 2·3 + 4, then s (word start) e t adjacent.
    expect(scoreCommandMatch("SET ", "Open Settings")).toBeCloseTo(10 + 1 + 3 - 0.05 + 3 - 0.06 + 3 - 0.07, 5);
  });

  it("a space starts a new run but keeps the cursor", () => {
    // a at 0 (+1 +3); the space resets the run, so b at 1 gets no adjacency bonus (+1 −0.01).
    expect(scoreCommandMatch("a b", "ab")).toBeCloseTo(4.99, 5);
    expect(scoreCommandMatch("ab", "ab")).toBeCloseTo(8 + 4 + 1 + 2 - 0.01, 5);
  });
});

describe("searchCommands", () => {
  const many = Array.from({ length: 15 }, (_, i) => command(`c${i}`, `Command ${i}`));

  it("lists the first 12 unranked for a blank query", () => {
    const found = searchCommands(many, " ");
    expect(found.map((r) => r.command.id)).toEqual(many.slice(0, 12).map((c) => c.id));
    expect(new Set(found.map((r) => r.score))).toEqual(new Set([0]));
  });

  it("ranks by title, group and keywords, drops non-matches and keeps ties in list order", () => {
    const commands = [
      command("tell", "Tell Tailor how something works…", "Tailor"),
      command("a", "Alpha", "Missions"),
      command("sched", "Go to Schedule"),
      command("b", "Delta", "Missions"),
      command("kw", "Open data", "Navigate", "gs"),
    ];
    expect(searchCommands(commands, "gs").map((r) => r.command.id)).toEqual(["kw", "sched", "tell"]);
    expect(searchCommands(commands, "missions").map((r) => r.command.id)).toEqual(["a", "b"]);
    expect(searchCommands(commands, "zzz")).toEqual([]);
  });
});

describe("the README's palette example", () => {
  const actions = new Proxy({}, { get: () => () => undefined }) as unknown as CatalogueActions;
  const named = (name: string) => ({ id: name, name });
  // Homes whose saved work is named to compete with the example's letters.
  const homes: [string, CatalogueSources][] = [
    ["a fresh install", { queuePending: 0 }],
    [
      "a home full of work named after settings",
      {
        history: [{ id: "h1", goal: "Set up the settings page" }],
        schedules: [named("Settings backup"), named("Set reminders")],
        skills: [{ id: "k1", name: "Set the settings", missingRequired: false }],
        recordings: [named("Settings tour")],
        routines: [{ id: "r1", name: "Settings", items: 2 }],
        workspaces: [{ id: "w1", name: "Settings", state: "ready" }],
        candidates: [{ id: "c1", title: "Set settings", readiness: "ready" }],
        queuePending: 3,
      },
    ],
  ];
  it.each(homes)('"set" puts "Open Settings" first in %s', (_home, sources) => {
    expect(searchCommands(buildCommandCatalogue(sources, actions), "set")[0].command.title).toBe("Open Settings");
  });

  it('"sch" puts a schedule to run above "Go to Schedule" once one exists, as the README says', () => {
    expect(searchCommands(buildCommandCatalogue({}, actions), "sch")[0].command.title).toBe("Go to Schedule");
    const titles = searchCommands(buildCommandCatalogue({ schedules: [named("Daily report")] }, actions), "sch").map(
      (r) => r.command.title,
    );
    expect(titles.slice(0, 2)).toEqual(["Run schedule now: Daily report", "Go to Schedule"]);
  });
});
