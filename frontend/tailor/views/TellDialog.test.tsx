// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { tailorDocument } from "../candidates/candidate.testkit";
import type { RecognitionLike } from "../../ui/dictation";
import { TELL_QUESTIONS } from "./TellDialog";
import { TailorPanel } from "./TailorPanel";
import { panelKit } from "./panel.testkit";
import type { TailorPanelServices } from "./tailorPanelServices";

afterEach(cleanup);

/** A recognizer the test speaks through; `end` is what the engine does when it gives up. */
class FakeRecognition implements RecognitionLike {
  static last: FakeRecognition | null = null;
  continuous = false;
  interimResults = false;
  lang = "";
  onresult: RecognitionLike["onresult"] = null;
  onerror: RecognitionLike["onerror"] = null;
  onend: RecognitionLike["onend"] = null;
  start = vi.fn(() => void (FakeRecognition.last = this));
  stop = vi.fn(() => this.onend?.());
  hear(...phrases: string[]) {
    act(() => this.onresult?.({ results: phrases.map((transcript) => [{ transcript }]) }));
  }
}

function open(services: Partial<TailorPanelServices> = {}) {
  const kit = panelKit();
  const importNote = vi.spyOn(kit.service, "importNote");
  render(<TailorPanel services={{ ...kit.services, ...services }} intent="tell" onClose={() => undefined} />);
  return { kit, importNote, dialog: screen.getByRole("dialog", { name: "Tell Tailor" }) };
}

const routine = () => screen.getByRole("textbox", { name: "Your routine" }) as HTMLTextAreaElement;

describe("the Tell dialog", () => {
  it("says the microphone is unavailable where the page hears nothing, and saves a typed note", async () => {
    const { kit, importNote } = open({ recognition: () => null });
    await userEvent.click(screen.getByRole("button", { name: "Dictate" }));
    expect(screen.getByTestId("tell-problem").textContent).toBe("Speech recognition is not available in this build.");

    await userEvent.type(routine(), "First I open the CRM, then I export the leads, after that I email the report.");
    await userEvent.type(screen.getByRole("textbox", { name: "Title (optional)" }), "  Weekly leads  ");
    await userEvent.click(screen.getByRole("checkbox", { name: /Keep this note local-only/ }));
    await userEvent.click(screen.getByRole("button", { name: "Save note" }));

    expect(importNote).toHaveBeenCalledWith(expect.stringContaining("export the leads"), "Weekly leads", {
      spoken: false,
      localOnly: true,
    });
    expect((await screen.findByRole("status", {}, { timeout: 5000 })).textContent).toMatch(/^Added 1/);
    expect(routine().value).toBe("");
    const saved = kit.orgModel.getState().documents.find((d) => d.sourceKind === "note");
    expect(saved?.name).toBe("Weekly leads.md");
    expect(kit.orgModel.getState().collections.find((c) => c.id === saved?.collectionId)?.localOnly).toBe(true);
  });

  it("saves dictated runs as segments beside the words typed around them", async () => {
    FakeRecognition.last = null;
    const { importNote } = open({ recognition: () => new FakeRecognition() });
    await userEvent.type(routine(), "Every Monday:");
    await userEvent.click(screen.getByRole("button", { name: "Dictate" }));
    const recognizer = FakeRecognition.last!;
    expect(recognizer.continuous && recognizer.interimResults).toBe(true);
    recognizer.hear("first I open the ledger", " then I post the invoices");
    expect(routine().value).toBe("Every Monday: first I open the ledger then I post the invoices");
    await userEvent.click(screen.getByRole("button", { name: "Stop dictation" }));
    await userEvent.type(routine(), " and finally I email the totals.");
    await userEvent.click(screen.getByRole("button", { name: "Save note" }));

    const [, , options] = importNote.mock.calls[0];
    expect(options?.spoken).toBe(true);
    expect(options?.segments?.map((s) => s.text)).toEqual([
      "Every Monday:",
      "first I open the ledger then I post the invoices",
      "and finally I email the totals.",
    ]);
  });

  it("offers the six questions, and shows the last six notes told, newest first", async () => {
    const kit = panelKit();
    kit.orgModel.upsertCollection({ id: "notes", label: "Told to Tailor", kind: "notes" });
    for (let n = 1; n <= 7; n++)
      kit.orgModel.upsertDocument(
        tailorDocument(`n${n}`, { collectionId: "notes", name: `Note ${n}.md`, sourceKind: "note", importedAt: n }),
      );
    kit.orgModel.upsertDocument(
      tailorDocument("f1", { collectionId: "notes", name: "handbook.pdf", sourceKind: "file", importedAt: 99 }),
    );
    render(<TailorPanel services={kit.services} intent="tell" onClose={() => undefined} />);

    const questions = within(screen.getByLabelText("Suggested questions")).getAllByRole("button");
    expect(questions.map((b) => b.textContent)).toEqual([...TELL_QUESTIONS]);
    expect(TELL_QUESTIONS).toContain("Walk me through your most tedious task");
    await userEvent.click(questions[5]);
    expect(routine().value).toBe("How does month-end close work?\n");

    const recent = [...screen.getByTestId("tell-recent").querySelectorAll("p[title]")].map((p) =>
      p.getAttribute("title"),
    );
    expect(recent).toEqual(["Note 7.md", "Note 6.md", "Note 5.md", "Note 4.md", "Note 3.md", "Note 2.md"]);
  });

  it("opens from the start view's Tell it and closes again", async () => {
    const kit = panelKit();
    render(<TailorPanel services={kit.services} intent="import" onClose={() => undefined} />);
    expect(screen.queryByRole("dialog", { name: "Tell Tailor" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Tell it" }));
    const dialog = screen.getByRole("dialog", { name: "Tell Tailor" });
    expect(within(dialog).getByRole("button", { name: "Save note" })).toHaveProperty("disabled", true);
    await userEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog", { name: "Tell Tailor" })).toBeNull();
  });
});
