import { describe, expect, it } from "vitest";

import type { MacroRecording, MacroStep } from "../../macros/macroRecording";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { isDescribableRecording, macroDocument } from "./macroDocument";
import { noteDocument } from "./noteDocument";
import { repeatedRunDocument } from "./repeatedRunDocument";
import { recognizeSpokenSteps, titleFromText } from "./spokenSteps";
import { tourDocument } from "./tourDocument";

const DAY = 86_400_000;

describe("notes", () => {
  it("turns a dictated sequence into numbered steps with the words as said beneath", () => {
    const said = "First I open the CRM, then I export the leads, after that I email the report to finance.";
    const document = noteDocument(said, "");
    expect(document.stepCount).toBe(3);
    expect(document.markdown).toBe(
      [
        "# Notes told to Tailor",
        "",
        "1. I open the CRM",
        "2. I export the leads",
        "3. I email the report to finance",
        "",
        "## In your own words",
        "",
        said,
      ].join("\n"),
    );
  });

  it("keeps a typed list as written under a title, counting its bullets", () => {
    const typed = "Weekly payroll\n- check timesheets\n- approve overtime\n- export to ADP\n- email the summary";
    const document = noteDocument(typed, " Payroll ");
    expect(document).toEqual({
      title: "Payroll",
      stepCount: 4,
      markdown: `# Payroll\n\nThis happens weekly.\n\n${typed}`,
    });
    const headed = "# My list\n1. a thing\n2. another\n3. third one";
    expect(noteDocument(headed, "x").markdown).toBe(headed);
  });

  it("keeps prose without a sequence as prose", () => {
    const document = noteDocument("The office closes early on Fridays.", undefined);
    expect(document).toEqual({
      title: "The office closes early on Fridays",
      stepCount: 0,
      markdown: "# The office closes early on Fridays\n\nThe office closes early on Fridays.",
    });
  });

  it.each([
    ["a short sentence", "Quarterly review of vendors.", "Quarterly review of vendors"],
    ["a sequence", "Open it and then close it.", "Fallback"],
    ["an empty text", "   ", "Fallback"],
    [
      "a long sentence",
      "every single morning we sit down together and carefully read through all of the new tickets",
      "Every single morning we sit down together and…",
    ],
  ])("titles %s", (_name, text, title) => {
    expect(titleFromText(text, "Fallback")).toBe(title);
  });

  it("counts pause boundaries and drops pieces that are not steps", () => {
    const spoken = recognizeSpokenSteps(
      [
        { atMs: 0, text: "Okay so, open the invoices folder." },
        { atMs: 4000, text: "um." },
        { atMs: 9000, text: "Next, pick the oldest one. Great job" },
        { atMs: 12_000, text: "Finally send it to Maria" },
      ],
      { pausesAreBoundaries: true },
    );
    expect(spoken.steps).toEqual([
      { text: "open the invoices folder", atMs: 0 },
      { text: "pick the oldest one", atMs: 9000 },
      { text: "send it to Maria", atMs: 12_000 },
    ]);
    expect(spoken.structured).toBe(true);
  });
});

const step = (
  seq: number,
  action: MacroStep["action"],
  windowId: string,
  extra: Partial<MacroStep> = {},
): MacroStep => ({
  seq,
  tOffsetMs: seq * 100,
  action,
  recordedWindowId: windowId,
  params: {},
  stepOrigin: "os",
  ...extra,
});

const recording = (steps: MacroStep[], extra: Partial<MacroRecording> = {}): MacroRecording => ({
  schemaVersion: 6,
  recordingId: "rec_1",
  displayName: "Send the daily invoices",
  createdAt: 0,
  defaultDelayMs: 400,
  windows: [
    { recordedId: "w1", titleSnapshot: "Invoices - Billing", processSnapshot: "billing.exe", role: "tracked" },
    { recordedId: "w2", titleSnapshot: "Inbox", processSnapshot: "mail.exe", role: "email_client" },
  ],
  steps,
  source: "desktop",
  ...extra,
});

describe("macro documents", () => {
  it("lists a switch, three clicks and the masked entry, naming the window only when it changes (a title naming its process shows alone)", () => {
    const doc = macroDocument(
      recording(
        [
          step(1, "focus", "w1"),
          step(2, "click", "w1", { elementAnchor: { name: "New invoice", controlType: "Button" } }),
          step(3, "click", "w1", { elementAnchor: { name: "Customer", controlType: "Custom" } }),
          step(4, "click", "w1", { params: { relX: 0.254, relY: 0.5 } }),
          step(5, "type", "w1", { params: { text: "x", masked: true, secretRef: "secret_pin" } }),
          step(6, "keys", "w2", { params: { keys: ["ctrl", "s"] } }),
          step(7, "type", "w2", { params: { text: "Acme" } }),
          step(8, "wait", "w2"),
        ],
        {
          parameters: [
            { id: "p1", label: "customer name", kind: "text", occurrences: [{ stepSeq: 7, field: "text" }] },
          ],
          tags: ["billing"],
        },
      ),
    );
    expect(doc.markdown).toBe(
      [
        "# Send the daily invoices",
        "",
        "This happens daily.",
        "Recorded macro in Invoices - Billing, Inbox (mail) — 8 steps, replayable from the Macro library.",
        "Inputs that change each run: customer name.",
        "Tags: billing.",
        "",
        "1. Switch to Invoices - Billing",
        '2. Click "New invoice" Button',
        '3. Click "Customer"',
        "4. Click at 25% across, 50% down",
        "5. Enter the secret_pin value (masked, never stored)",
        "6. Press Ctrl+S in Inbox (mail)",
        "7. Type the customer name",
      ].join("\n"),
    );
    expect(doc.stepCount).toBe(7);
  });

  it("lists at most 60 lines and says how many more there were", () => {
    const steps = Array.from({ length: 65 }, (_, i) =>
      step(i, "navigate", "w1", { params: { url: `https://example.com/${i}` } }),
    );
    const doc = macroDocument(recording(steps, { displayName: "" }));
    expect(doc.markdown).toContain("60. Go to https://example.com/59\n\n(5 more steps not listed)");
    expect(doc.markdown.startsWith("# Recorded macro\n")).toBe(true);
  });

  it("is describable only with a step it can describe", () => {
    expect(isDescribableRecording(recording([step(1, "wait", "w1"), step(2, "scroll", "w1")]))).toBe(false);
    expect(isDescribableRecording(recording([step(1, "focus", "w9")]))).toBe(true);
  });
});

describe("repeated run documents", () => {
  const plan: MultiWindowMissionPlan = {
    id: "p",
    goal: "g",
    chatId: "c",
    phases: [
      {
        id: "a",
        label: "A",
        targetApplication: "browser" as never,
        failurePolicy: "ask_user",
        steps: [
          { id: "1", action: "navigate", params: { url: "https://crm.example.com" } },
          { id: "2", action: "wait", params: { ms: 100 } },
          { id: "3", action: "type", params: { text: "hunter", credentialTakeover: true } },
          { id: "4", action: "type", params: { text: "Q3 leads", target: "Search" } },
          { id: "5", action: "keys", params: { keys: ["ctrl", "e"] } },
          { id: "6", action: "keys", params: { keys: ["ctrl", "e"] } },
          { id: "7", action: "save_artifact", params: {} },
          { id: "8", action: "extract_data", params: { description: "the table" } },
        ],
      },
    ],
  };

  it("reads a weekly cadence from runs 7, 7 and 8 days apart and lists the plan's steps", () => {
    const start = Date.UTC(2026, 2, 2);
    const finishes = [0, 7, 14, 22].map((days) => start + days * DAY);
    const doc = repeatedRunDocument(
      {
        key: "export the q3 leads from the crm",
        goal: "Export the Q3 leads from the CRM",
        runs: [...finishes.map((finishedAt) => ({ finishedAt, completed: true })), { completed: false }],
      },
      plan,
    );
    expect(doc.markdown).toBe(
      [
        "# Export the Q3 leads from the CRM",
        "",
        "This happens weekly.",
        "You ran this mission 5 times between 2026-03-02 and 2026-03-24; 4 completed.",
        "Goal as written: Export the Q3 leads from the CRM",
        "",
        "1. Go to https://crm.example.com",
        "2. Enter a credential (typed by you)",
        '3. Type "Q3 leads" into Search',
        "4. Press ctrl+e",
        "5. Save the result",
        "6. extract_data the table",
      ].join("\n"),
    );
    expect(doc.stepCount).toBe(6);
  });

  it("falls back to the goal's words when the gaps name no cadence, and says ? without times", () => {
    const doc = repeatedRunDocument({
      key: "k",
      goal: "Send the monthly digest",
      runs: [{ completed: true }, { completed: true }],
    });
    expect(doc.markdown).toContain("This happens monthly.\nYou ran this mission 2 times between ? and ?; 2 completed.");
  });
});

describe("tour documents", () => {
  it("numbers the said steps with what was done meanwhile, then the three records", () => {
    const doc = tourDocument({
      title: "",
      startedAt: Date.UTC(2026, 3, 1, 9, 5),
      durationMs: 95_000,
      narration: [
        { atMs: 0, text: "Open the billing app" },
        { atMs: 10_000, text: "then pick the customer", boundary: true },
        { atMs: 20_000, text: "send the invoice to them" },
      ],
      scenes: [
        { atMs: 0, windowTitle: "Billing", process: "billing.exe" },
        { atMs: 5000, windowTitle: "Billing", process: "billing.exe" },
        { atMs: 21_000, windowTitle: "Billing", process: "billing.exe", summary: "The invoice form" },
      ],
      actions: [
        { atMs: 1000, description: "Click Billing" },
        { atMs: 12_000, description: "Click Customer" },
        { atMs: 13_000, description: "Type Acme" },
        { atMs: 14_000, description: "Click Customer" },
        { atMs: 15_000, description: "Press Enter" },
        { atMs: 16_000, description: "Click OK" },
      ],
      recordingName: "Billing tour",
    });
    expect(doc.stepCount).toBe(3);
    expect(doc.markdown).toBe(
      [
        "# Product tour",
        "",
        "Tour recorded 2026-04-01 09:05 (1:35). Screens shown: Billing.",
        'The clicks and typing were saved as the macro "Billing tour".',
        "",
        "1. Open the billing app (did: Click Billing)",
        "2. pick the customer (did: Click Customer; Type Acme; Press Enter; …)",
        "3. send the invoice to them",
        "",
        "## What was said",
        "[0:00] Open the billing app",
        "[0:10] (new step) then pick the customer",
        "[0:20] send the invoice to them",
        "",
        "## What was on screen",
        "0:00 · Billing",
        "0:21 · Billing — The invoice form",
        "",
        "## What you did",
        "0:01 · Click Billing",
        "0:12 · Click Customer",
        "0:13 · Type Acme",
        "0:14 · Click Customer",
        "0:15 · Press Enter",
        "0:16 · Click OK",
      ].join("\n"),
    );
  });

  const sheet = { windowTitle: "Invoices - Sheet", process: "calc" };
  const mail = { windowTitle: "Inbox", process: "mail" };
  it.each<[string, { atMs: number; windowTitle?: string; process?: string; summary?: string }[], string[]]>([
    [
      "a screen returned to without a summary",
      [
        { atMs: 0, ...sheet },
        { atMs: 4000, ...mail },
        { atMs: 9000, ...sheet },
      ],
      ["0:00 · Invoices - Sheet (calc)", "0:04 · Inbox (mail)"],
    ],
    [
      "a screen returned to with a summary",
      [
        { atMs: 0, ...sheet },
        { atMs: 4000, ...mail },
        { atMs: 9000, ...sheet, summary: "The totals row" },
      ],
      ["0:00 · Invoices - Sheet (calc)", "0:04 · Inbox (mail)", "0:09 · Invoices - Sheet (calc) — The totals row"],
    ],
    [
      "a bare scene after a summarised one of the same screen",
      [
        { atMs: 0, ...sheet, summary: "The sheet opens" },
        { atMs: 4000, ...mail },
        { atMs: 9000, ...sheet },
      ],
      ["0:00 · Invoices - Sheet (calc) — The sheet opens", "0:04 · Inbox (mail)"],
    ],
  ])("lists what was on screen: %s", (_name, scenes, lines) => {
    const doc = tourDocument({ title: "T", startedAt: 0, durationMs: 10_000, narration: [], scenes, actions: [] });
    const section = doc.markdown.split("## What was on screen\n")[1].split("\n\n")[0];
    expect(section.split("\n")).toEqual(lines);
  });
});
