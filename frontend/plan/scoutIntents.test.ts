import { describe, expect, it } from "vitest";
import { SCOUT_INTENTS } from "./scoutIntentCatalogue";
import {
  WORKSPACE_SHELL_NOTE,
  WORKSPACE_SHELL_REPLACEMENT,
  buildScoutIntentBlock,
  detectScoutIntents,
  detectScoutIntentsInTexts,
  scoutIntentTheme,
} from "./scoutIntents";

const ids = (text: string) => detectScoutIntents(text).map((m) => m.intent.id);

describe("scout intent catalogue", () => {
  it("holds the 30 intents in order, each with a three-bullet playbook", () => {
    expect(SCOUT_INTENTS.map((i) => i.id)).toEqual([
      "browser-search",
      "browser-navigate",
      "web-form-fill",
      "web-data-extract",
      "web-button-click",
      "email-compose",
      "email-reply",
      "email-search",
      "calendar-event",
      "meeting-join",
      "chat-message",
      "excel-cell-edit",
      "excel-formula",
      "word-document-edit",
      "slides-create",
      "pdf-read",
      "notes-add",
      "google-docs-edit",
      "file-move-rename",
      "folder-open",
      "csv-process",
      "screenshot-capture",
      "ide-code-edit",
      "git-commit",
      "terminal-run",
      "api-curl",
      "cross-window-copy",
      "window-focus-arrange",
      "media-control",
      "automation-loop",
    ]);
    for (const intent of SCOUT_INTENTS) {
      const lines = intent.contextSnippet.split("\n");
      expect(lines[0]).toBe(`### Intent: ${intent.label}`);
      expect(lines.slice(1).filter((l) => l.startsWith("- "))).toHaveLength(3);
      expect(intent.color).toMatch(/^#[0-9a-f]{6}$/);
      expect(intent.tagline.trim()).not.toBe("");
    }
    expect(SCOUT_INTENTS[0].tagline).toBe("Search engine query inside the tracked browser");
  });
});

describe("detectScoutIntents", () => {
  it.each<[string, string[]]>([
    ["research the market", []],
    ["book a flight to Lisbon", ["calendar-event"]],
    ["Check GMAIL then update the excel sheet", ["email-compose", "excel-cell-edit"]],
    ["set A1=B2 in the grid", ["excel-formula"]],
    ["x = y", []],
    ["copy from .* to .* now", ["cross-window-copy"]],
    ["copy from notes to the sheet", ["cross-window-copy", "excel-cell-edit"]],
    ["   ", []],
  ])("%j → %j", (text, expected) => {
    expect(ids(text)).toEqual(expected);
  });

  it("reports the earliest trigger of each intent and keeps catalogue order on equal positions", () => {
    const matches = detectScoutIntents("Search emails about the invoice, then search the web");
    expect(matches.map((m) => [m.intent.id, m.position, m.matchedText])).toEqual([
      ["browser-search", 0, "Search"],
      ["email-search", 0, "Search emails"],
    ]);
    const theme = scoutIntentTheme(detectScoutIntents("open gmail and excel"));
    expect(theme).toEqual({ label: "Open URL", color: "#38bdf8" });
    expect(scoutIntentTheme([])).toEqual({ label: "GENERAL", color: "#94a3b8" });
  });

  it("joins several non-blank texts line by line", () => {
    const matches = detectScoutIntentsInTexts(["", "please use slack", null, "then zoom"]);
    expect(matches.map((m) => [m.intent.id, m.position])).toEqual([
      ["chat-message", 11],
      ["meeting-join", 22],
    ]);
  });
});

describe("buildScoutIntentBlock", () => {
  it("lists the matches and their playbooks under the compile header", () => {
    const matches = detectScoutIntents("search for flights, then open the terminal");
    const block = buildScoutIntentBlock(matches);
    const search = SCOUT_INTENTS.find((i) => i.id === "browser-search")!;
    const open = SCOUT_INTENTS.find((i) => i.id === "browser-navigate")!;
    const terminal = SCOUT_INTENTS.find((i) => i.id === "terminal-run")!;
    expect(block).toBe(
      [
        "## [SCOUT_INTENTS] (detected order — apply guidance in sequence; first intent is primary)",
        '- 1. **Browser search** (`browser-search`) — matched: "search"',
        '- 2. **Open URL** (`browser-navigate`) — matched: "open"',
        '- 3. **Terminal** (`terminal-run`) — matched: "terminal"',
        "",
        search.contextSnippet,
        "",
        open.contextSnippet,
        "",
        terminal.contextSnippet,
      ].join("\n"),
    );
    expect(buildScoutIntentBlock([])).toBeUndefined();
  });

  it("replaces shell advice in a workspace and ends with the workspace note", () => {
    const matches = detectScoutIntents("open a terminal and run command");
    const block = buildScoutIntentBlock(matches, { framing: "enrichment", scope: "environment" })!;
    const lines = block.split("\n");
    expect(lines[0]).toBe(
      "## [SCOUT_INTENT_ENRICHMENT] (detected order — apply ONLY as supporting context; the user's mission plan and goal remain authoritative and must not be overridden by these snippets)",
    );
    const terminalStart = lines.indexOf("### Intent: Terminal");
    expect(lines.slice(terminalStart + 1, terminalStart + 4)).toEqual([
      WORKSPACE_SHELL_REPLACEMENT,
      "- Destructive commands (rm -rf, del /s, format) need the user's approval before they run.",
      "- Capture the command's output with a storageKey when later steps need it.",
    ]);
    expect(lines[lines.length - 1]).toBe(WORKSPACE_SHELL_NOTE);
    expect(block).not.toMatch(/corvanthe-cmd.*command scope/);
    // Host scope keeps the advice as written.
    expect(buildScoutIntentBlock(matches, { scope: "host" })).toContain("corvanthe-cmd command scope");
  });
});
