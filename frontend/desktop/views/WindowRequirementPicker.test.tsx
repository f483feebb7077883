// @vitest-environment jsdom
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NO_MATCH, NO_WINDOWS, WindowRequirementPicker } from "./WindowRequirementPicker";
import type { PickerRequirement, PickerWindow } from "./requirementMatch";

const editorGone: PickerRequirement = {
  requirement_id: "winreq_native_4242",
  original_window_id: "native_4242",
  title_snapshot: "Untitled - Editor",
  process_snapshot: "editor.exe",
  fingerprint: "editor.exe|untitled - editor",
  role: "app",
  required_for_input: true,
  url_hints: [],
};
const mailGone: PickerRequirement = {
  requirement_id: "winreq_native_77",
  original_window_id: "native_77",
  title_snapshot: "Payroll",
  role: "browser",
  required_for_input: true,
  url_hints: ["https://payroll.example.net/run"],
};
const windows: PickerWindow[] = [
  { id: "native_10", title: "Inbox - Mail", process_name: "mail.exe" },
  { id: "native_11", title: "Untitled - Editor", process_name: "editor.exe" },
  { id: "native_12", title: "Notes - Editor", process_name: "editor.exe" },
];

/** The picker over a tracked set that grows as sessions start, as the desktop service's does. */
function Harness(props: {
  requirements?: PickerRequirement[];
  windows?: PickerWindow[];
  refuse?: Set<string>;
  bind: (requirement: PickerRequirement, window: PickerWindow) => void;
  started: string[];
}) {
  const [tracked, setTracked] = useState<ReadonlySet<string>>(new Set());
  return (
    <WindowRequirementPicker
      requirements={props.requirements ?? [editorGone, mailGone]}
      windows={props.windows ?? windows}
      trackedIds={tracked}
      startSession={async (id) => {
        if (props.refuse?.has(id)) throw new Error("Maximum concurrent sessions (8) reached.");
        props.started.push(id);
        setTracked((current) => new Set([...current, id]));
      }}
      bind={props.bind}
    />
  );
}

const windowRow = (label: string) => screen.getByRole("checkbox", { name: `Select ${label}` }).closest("li")!;

describe("WindowRequirementPicker", () => {
  afterEach(cleanup);

  it("lists each missing requirement with its likely matches, best first, or the no-match hint", () => {
    render(<Harness bind={vi.fn()} started={[]} />);
    const [editor, payroll] = within(screen.getByRole("list", { name: "Missing requirements" }))
      .getAllByRole("listitem", {
        name: "",
      })
      .filter((item) => item.hasAttribute("data-requirement"));
    expect(within(editor).getByText("editor.exe · DWM fingerprint")).toBeTruthy();
    const matches = within(within(editor).getByRole("list", { name: "Likely matches" })).getAllByRole("listitem");
    expect(matches.map((m) => [m.textContent?.replace("Use for this", ""), m.dataset.score])).toEqual([
      ["Untitled - Editor (editor.exe)", "9"],
      ["Notes - Editor (editor.exe)", "5"],
    ]);
    expect(within(payroll).getByText("browser · no fingerprint · https://payroll.example.net/run")).toBeTruthy();
    expect(within(payroll).getByText(NO_MATCH)).toBeTruthy();
  });

  it("tracks a window before binding it to the requirement chosen", async () => {
    const user = userEvent.setup();
    const bind = vi.fn();
    const started: string[] = [];
    render(<Harness bind={bind} started={started} />);
    await user.click(screen.getByRole("button", { name: /^Payroll/ }));
    await user.click(within(windowRow("Inbox - Mail (mail.exe)")).getByRole("button", { name: "Use for this" }));
    expect(started).toEqual(["native_10"]);
    expect(bind).toHaveBeenCalledWith(mailGone, windows[0]);

    // A tracked window is bound without a second session.
    await user.click(within(windowRow("Inbox - Mail (mail.exe)")).getByRole("button", { name: "Use for this" }));
    expect(started).toEqual(["native_10"]);
    expect(bind).toHaveBeenCalledTimes(2);
  });

  it("shows a refused track on its row, binds nothing, and tracks the other rows of a multi-track", async () => {
    const user = userEvent.setup();
    const bind = vi.fn();
    const started: string[] = [];
    render(<Harness bind={bind} started={started} refuse={new Set(["native_11"])} />);
    await user.click(within(screen.getAllByRole("list", { name: "Likely matches" })[0]).getAllByRole("button")[0]);
    expect(within(windowRow("Untitled - Editor (editor.exe)")).getByRole("alert").textContent).toBe(
      "Maximum concurrent sessions (8) reached.",
    );
    expect(bind).not.toHaveBeenCalled();

    for (const label of ["Untitled - Editor (editor.exe)", "Notes - Editor (editor.exe)", "Inbox - Mail (mail.exe)"])
      await user.click(screen.getByRole("checkbox", { name: `Select ${label}` }));
    await user.click(screen.getByRole("button", { name: "Track selected (3)" }));
    expect(started).toEqual(["native_12", "native_10"]);
    expect(within(windowRow("Untitled - Editor (editor.exe)")).getByRole("alert")).toBeTruthy();
    expect(within(windowRow("Notes - Editor (editor.exe)")).getByText("tracked")).toBeTruthy();
  });

  it("filters the full list by title, process or id, and says when no window is listed", async () => {
    const user = userEvent.setup();
    const { unmount } = render(<Harness bind={vi.fn()} started={[]} />);
    await user.type(screen.getByRole("searchbox", { name: "Filter windows" }), "native_12");
    expect(within(screen.getByRole("list", { name: "All windows" })).getAllByRole("listitem")).toHaveLength(1);
    unmount();
    render(<Harness bind={vi.fn()} started={[]} windows={[]} />);
    expect(screen.getByText(NO_WINDOWS)).toBeTruthy();
  });
});
