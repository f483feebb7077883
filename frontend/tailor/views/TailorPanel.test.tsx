// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { orgProcess, tailorDocument } from "../candidates/candidate.testkit";
import { TailorPanel } from "./TailorPanel";
import type { TailorPanelProps } from "./TailorPanelView";
import { ESTIMATE, candidate, panelKit } from "./panel.testkit";
import { QUICKSTART_DISMISSED_KEY } from "./panelModel";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

type Kit = ReturnType<typeof panelKit>;

function show(kit: Kit, props: Partial<TailorPanelProps> = {}) {
  return render(<TailorPanel services={kit.services} onClose={() => undefined} {...props} />);
}

function withDocument(kit: Kit, patch: Parameters<typeof tailorDocument>[1] = {}) {
  kit.orgModel.upsertCollection({ id: "col_a", label: "Handbook", kind: "folder", rootPath: "/docs" });
  kit.orgModel.upsertDocument(tailorDocument("d1", { collectionId: "col_a", ...patch }));
}

describe("the header", () => {
  it("disables Re-synthesize without active documents and runs the deterministic pass once one is in", async () => {
    const kit = panelKit();
    show(kit);
    const button = screen.getByRole("button", { name: "Re-synthesize" });
    expect(button).toHaveProperty("disabled", true);
    expect(button.getAttribute("title")).toBe(
      "Re-run the deterministic pass and regenerate candidates — zero LLM, zero tokens",
    );

    act(() => withDocument(kit));
    expect(screen.getByTestId("tailor-counts").textContent).toContain("1 document");
    await userEvent.click(button);
    expect(kit.synthesizeNow).toHaveBeenCalledOnce();
    expect((await screen.findByRole("status")).textContent).toBe("Re-synthesized: 2 process(es), 1 candidate(s).");
  });

  it("shows a notice for five seconds, and the empty-pass text when nothing came of it", async () => {
    const kit = panelKit();
    withDocument(kit);
    kit.synthesizeNow.mockResolvedValueOnce(null as never);
    show(kit);
    await userEvent.click(screen.getByRole("button", { name: "Re-synthesize" }));
    expect((await screen.findByRole("status")).textContent).toBe(
      "Nothing to synthesize yet — drop a document in first.",
    );
    act(() => kit.timers.fire(4999));
    expect(screen.getByRole("status")).toBeTruthy();
    act(() => kit.timers.fire(5000));
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("the estimate dialog", () => {
  const cases: [string, Partial<typeof ESTIMATE>, string[]][] = [
    [
      "within budget",
      {},
      [
        "12 document(s) · 30 chunk(s) · ~45,000 tokens · Local model",
        "4 document(s) already carry a current extract and cost nothing",
      ],
    ],
    [
      "over budget with local-only documents",
      { overBudget: true, alreadyMapped: 0, localOnlyExcluded: 2, model: "Cloud model" },
      [
        "12 document(s) · 30 chunk(s) · ~45,000 tokens · Cloud model",
        "2 local-only document(s) get the deterministic pass only (lower quality) because a cloud model is selected",
        "This exceeds the Tailor budget of 200,000 tokens (Settings → Models → Tailor).",
      ],
    ],
  ];
  it.each(cases)("states the estimate %s", async (_, patch, lines) => {
    const kit = panelKit();
    withDocument(kit);
    kit.analysis.next = { ...ESTIMATE, ...patch };
    show(kit);
    await userEvent.click(screen.getByRole("button", { name: "Analyze" }));
    const dialog = await screen.findByRole("dialog", { name: "Analyze" });
    await within(dialog).findByRole("button", { name: "Analyze all" });
    const texts = within(dialog)
      .getAllByText(/./, { selector: "p" })
      .map((line) => line.textContent);
    expect(texts).toEqual(lines);
  });

  it("runs the model pass over budget when the user chooses it, shows progress, cancels and lands on the candidates", async () => {
    const kit = panelKit();
    withDocument(kit);
    kit.analysis.next = { ...ESTIMATE, overBudget: true };
    show(kit);
    await userEvent.click(screen.getByRole("button", { name: "Analyze" }));
    await userEvent.click(await screen.findByRole("button", { name: "Run the model pass" }));
    expect(kit.analysis.analyze.mock.calls[0][0]).toEqual({ scope: "changed", allowOverBudget: true });
    const progress = await screen.findByTestId("tailor-analysis-progress");
    expect(progress.textContent).toContain("handbook.md");
    expect(progress.textContent).toContain("broken.pdf: unreadable");
    expect(screen.getByRole("button", { name: "Re-synthesize" })).toHaveProperty("disabled", true);
    await userEvent.click(within(progress).getByRole("button", { name: "Cancel" }));
    await act(async () => kit.analysis.finish());
    expect(screen.getByRole("status").textContent).toBe("Analysis cancelled — 1 process found");
    expect(screen.getByTestId("tailor-candidates")).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Analyze" })).toBeNull();
  });
});

describe("the start view and the drop zone", () => {
  it("opens while none of the user's material is in, and Skip for now keeps it closed", async () => {
    const kit = panelKit();
    const first = show(kit);
    expect(screen.getByTestId("tailor-start")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Skip for now" }));
    expect(kit.stored.get(QUICKSTART_DISMISSED_KEY)).toBe("1");
    expect(screen.queryByTestId("tailor-start")).toBeNull();
    first.unmount();

    show(kit);
    expect(screen.queryByTestId("tailor-start")).toBeNull();
    cleanup();
    show(kit, { intent: "import" });
    expect(screen.getByTestId("tailor-start")).toBeTruthy();
  });

  it("imports a drop kept while the panel was closed, and stops taking drops once closed", async () => {
    const kit = panelKit();
    kit.native.write("/home/u/sop.md", "# Month-end close\n\n1. Export the ledger\n2. Email the CFO");
    kit.native.drop(["/home/u/sop.md"]);
    expect(kit.documents()).toHaveLength(0);

    const view = show(kit, { intent: "import" });
    // The import loads the text extraction chunk first, slow on a busy machine.
    expect((await screen.findByRole("status", {}, { timeout: 5000 })).textContent).toMatch(/^Added 1/);
    expect(kit.documents().map((document) => document.name)).toEqual(["sop.md"]);

    view.unmount();
    kit.native.write("/home/u/later.md", "later text for tailor to read");
    kit.native.drop(["/home/u/later.md"]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(kit.documents()).toHaveLength(1);
  });

  it("names a paste longer than 20 characters before keeping it, and lets a short one through", async () => {
    const kit = panelKit();
    const importPasted = vi.spyOn(kit.service, "importPastedText");
    show(kit);
    const zone = screen.getByTestId("tailor-drop-zone");
    const paste = (text: string) =>
      fireEvent.paste(zone, { clipboardData: { getData: (type: string) => (type === "text/plain" ? text : "") } });

    paste("exactly twenty chars");
    expect(screen.queryByRole("form", { name: "Name the pasted text" })).toBeNull();

    paste("Every Monday: export the ledger, email it to finance.");
    const form = screen.getByRole("form", { name: "Name the pasted text" });
    await userEvent.type(within(form).getByLabelText("Name"), "Weekly ledger");
    await userEvent.click(within(form).getByRole("button", { name: "Add to Tailor" }));
    await waitFor(() => expect(kit.documents()).toHaveLength(1));
    expect(importPasted).toHaveBeenCalledWith(
      "Every Monday: export the ledger, email it to finance.",
      "Weekly ledger",
      {
        localOnly: false,
      },
    );
  });

  it("outside the shell sends picked files to the browser import and says a folder needs the desktop app", async () => {
    const kit = panelKit({ shell: false });
    const pick = vi.spyOn(kit.service, "pickAndImport");
    const files = vi.spyOn(kit.service, "importFiles");
    show(kit);
    await userEvent.click(screen.getByRole("button", { name: "folder" }));
    expect(screen.getByRole("status").textContent).toBe("Importing a folder needs the desktop app.");
    await userEvent.click(screen.getByRole("checkbox", { name: /Keep this import local-only/ }));
    const file = new File(["Invoices are approved by the team lead."], "approvals.txt", { type: "text/plain" });
    await userEvent.upload(screen.getByTestId("tailor-file-input"), file);
    expect(files).toHaveBeenCalledWith([file], { localOnly: true });
    expect(pick).not.toHaveBeenCalled();
  });
});

describe("collections", () => {
  it("asks before deleting a collection, naming it and its documents, and deletes only when confirmed", async () => {
    const kit = panelKit();
    withDocument(kit);
    const remove = vi.spyOn(kit.service, "deleteCollection");
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    show(kit);
    await userEvent.click(screen.getByRole("tab", { name: "Collections" }));
    const card = screen.getByTestId("tailor-collection");
    await userEvent.click(within(card).getByRole("button", { name: "Delete" }));
    expect(confirm).toHaveBeenCalledWith(
      'Delete collection "Handbook" and its 1 document(s)? Source files are never touched.',
    );
    expect(remove).not.toHaveBeenCalled();
    await userEvent.click(within(card).getByRole("button", { name: "Delete" }));
    expect(remove).toHaveBeenCalledWith("col_a");
  });

  it("keeps a document's whole notes and name readable: notes wrap in full, both carry the whole text on hover", async () => {
    const kit = panelKit();
    const detail = "Tour · 3 scene(s), 12 frame(s) · 0 are described · screens not described (local-only)";
    const name = "Month-end close walkthrough recorded in the finance office.md";
    withDocument(kit, {
      name,
      extraction: { method: "native_text", chars: 10, truncated: false, maskedSecrets: 2, detail },
    });
    show(kit);
    await userEvent.click(screen.getByRole("tab", { name: "Collections" }));
    const [row] = within(screen.getByTestId("tailor-documents")).getAllByRole("row").slice(1);
    const cells = within(row).getAllByRole("cell");
    const notes = cells[cells.length - 1];
    expect(notes.textContent).toBe(`2 secret(s) masked · ${detail}`);
    expect(notes.getAttribute("title")).toBe(notes.textContent);
    expect(notes.className).not.toMatch(/truncate/);
    expect(cells[0].getAttribute("title")).toBe(name);
  });
});

describe("the candidates tab", () => {
  it("opens on the candidates intent, filters, and says so when a filter is empty", async () => {
    const kit = panelKit({ candidates: [candidate("a", { title: "Close the month" })] });
    show(kit, { intent: "candidates" });
    expect(screen.getByText("Mission candidates (1)")).toBeTruthy();
    expect(screen.getByText("Close the month")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Promoted" }));
    expect(
      screen.getByText(
        "No candidates in this view. Press Re-synthesize in the header to rebuild them from the org model (zero tokens).",
      ),
    ).toBeTruthy();
  });

  it("lists documented processes without a candidate, with their scores and reasons", () => {
    const kit = panelKit({ candidates: [candidate("a", { sourceProcessId: "p_close" })] });
    kit.orgModel.update((state) => {
      state.processes = [
        orgProcess("Close", { id: "p_close" }),
        orgProcess("Hiring", { id: "p_hire", automatability: 0.2, automatabilityReason: "judgement calls" }),
      ];
    });
    show(kit, { intent: "candidates" });
    const list = screen.getByTestId("tailor-not-automatable");
    expect(within(list).getByText("Documented, not automatable (yet)")).toBeTruthy();
    expect(
      within(list)
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual(["Hiring · 20% · judgement calls"]);
  });

  it("dismisses and restores, and shows the gate's reasons", async () => {
    const kit = panelKit({ candidates: [candidate("a")] });
    show(kit, { candidateId: "a" });
    const card = () => screen.getByTestId("tailor-candidate");
    expect(within(card()).getByTestId("candidate-gate").textContent).toBe("Promotion gate: no valid plan yet");
    await userEvent.click(within(card()).getByRole("button", { name: "Dismiss" }));
    expect(within(card()).getByTestId("candidate-readiness").textContent).toBe("Dismissed");
    expect(screen.getByText("Mission candidates (0)")).toBeTruthy();
    await userEvent.click(within(card()).getByRole("button", { name: "Restore" }));
    expect(kit.candidates.restore).toHaveBeenCalledWith("a");
    expect(within(card()).getByTestId("candidate-readiness").textContent).toBe("Ready to walk");
  });

  it("opens or runs a compiled candidate through the frame, and asks for a compile first otherwise", async () => {
    const kit = panelKit({
      candidates: [
        candidate("raw", { title: "Raw" }),
        candidate("done", { title: "Done", planId: "p1", historyEntryId: "h1" }),
      ],
    });
    const open = vi.fn();
    const run = vi.fn();
    show(kit, { intent: "candidates", onOpenInDefine: open, onRunPlan: run });
    const [raw, done] = screen.getAllByTestId("tailor-candidate");
    await userEvent.click(within(raw).getByRole("button", { name: "Open in Define" }));
    expect(screen.getByRole("status").textContent).toBe("Compile the candidate first.");
    await userEvent.click(within(done).getByRole("button", { name: "Open in Define" }));
    await userEvent.click(within(done).getByRole("button", { name: "Run now" }));
    expect(open).toHaveBeenCalledWith("h1");
    expect(run).toHaveBeenCalledWith("h1");
  });

  it("edits the goal text and binds a surface to a ranked window, tracked first", async () => {
    const surfaces = [{ id: "s1", label: "Ledger", kind: "app" as const }];
    const tracked: string[] = [];
    const track = vi.fn(async (windowId: string) => {
      if (tracked.length === 8) throw new Error("Maximum concurrent sessions (8) reached.");
      tracked.push(windowId);
    });
    const kit = panelKit({ candidates: [candidate("a", { surfaces, readiness: "needs_binding" })] });
    kit.services.desktop = {
      windows: () => [
        { id: "native_1", title: "Ledger - Books", process_name: "ledger.exe" },
        { id: "native_2", title: "Inbox - Mail", process_name: "mail.exe" },
      ],
      world: () => ({ locations: [], entities: [] }),
      subscribe: () => () => undefined,
      refresh: async () => undefined,
      track,
    };
    show(kit, { intent: "candidates" });
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    const box = screen.getByLabelText("Goal text");
    await userEvent.clear(box);
    await userEvent.type(box, "Export the ledger");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(kit.candidates.editGoalText).toHaveBeenCalledWith("a", "Export the ledger");

    const picker = screen.getByLabelText("Window for Ledger");
    const offered = within(picker)
      .getAllByRole("option")
      .map((option) => option.getAttribute("value"));
    expect(offered[1]).toBe("native_1");
    await userEvent.selectOptions(picker, "native_1");
    expect(tracked).toEqual(["native_1"]);
    expect(kit.candidates.bindSurface).toHaveBeenCalledWith("a", "s1", "native_1", undefined);

    // At the tracking cap the window is not tracked, so the surface is not bound to it.
    tracked.push(...["3", "4", "5", "6", "7", "8", "9"].map((n) => `native_${n}`));
    await userEvent.selectOptions(picker, "native_2");
    expect(kit.candidates.bindSurface).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("status").textContent).toBe("Maximum concurrent sessions (8) reached.");
  });

  it("renders quotes from documents as text, never as markup", async () => {
    const hostile = '<img src=x onerror="alert(1)"> <b>bold</b>';
    const kit = panelKit({ candidates: [candidate("a", { evidence: [{ documentId: "d1", quote: hostile }] })] });
    const { container } = show(kit, { intent: "candidates" });
    await act(async () => undefined);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("b")).toBeNull();
    expect(screen.getByText(`“${hostile}”`)).toBeTruthy();
  });

  describe("the evidence viewer", () => {
    const quote = "Export the ledger";
    function quoted(documentPatch: Parameters<typeof tailorDocument>[1]) {
      const kit = panelKit({ candidates: [candidate("a", { evidence: [{ documentId: "d1", quote }] })] });
      withDocument(kit, {
        extraction: { method: "text", chars: 1, truncated: false, textPath: "t/d1" },
        ...documentPatch,
      });
      kit.corpus.map.set("t/d1", `<script>alert(1)</script> First, ${quote} to CSV.`);
      show(kit, { intent: "candidates" });
      return kit;
    }
    const open = async () => {
      await userEvent.click(screen.getByRole("button", { name: `“${quote}”` }));
      return screen.findByRole("dialog", { name: "Evidence" });
    };

    it("marks the quote in the document's text, shown as text", async () => {
      quoted({});
      const dialog = await open();
      const text = await within(dialog).findByTestId("evidence-text");
      expect(text.querySelector("mark")?.textContent).toBe(quote);
      expect(text.querySelector("script")).toBeNull();
      expect(text.textContent).toBe(`<script>alert(1)</script> First, ${quote} to CSV.`);
      expect(within(dialog).getByText("Corpus text lives under app-data/tailor.")).toBeTruthy();
    });

    const roads: [string, Parameters<typeof tailorDocument>[1], "Open" | "Reveal in Explorer", boolean, string][] = [
      [
        "a pasted text has no file",
        { sourceKind: "paste" },
        "Open",
        true,
        "This document has no file on disk (pasted text or an artifact index entry).",
      ],
      [
        "a script is not opened",
        { origin: "/docs/run.ps1" },
        "Open",
        true,
        "This file type is not opened from Tailor — use Reveal.",
      ],
      ["a failed reveal", {}, "Reveal in Explorer", false, "Could not open the file (desktop app only)."],
    ];
    it.each(roads)("%s", async (_, patch, button, answers, message) => {
      const kit = quoted(patch);
      kit.native.revealPath = async () => answers;
      const opened = vi.spyOn(kit.native, "openPath");
      const dialog = await open();
      await userEvent.click(within(dialog).getByRole("button", { name: button }));
      expect(await within(dialog).findByText(message)).toBeTruthy();
      expect(opened).not.toHaveBeenCalled();
    });
  });
});
