// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ListenerSet } from "../../common/listenerSet";
import { EDITOR, MAIL, tourRig } from "../tour/tour.testkit";
import type { TailorIntent } from "./tailorIntent";
import { TailorPanel } from "./TailorPanel";
import { panelKit } from "./panel.testkit";
import type { PanelTour } from "./tailorPanelServices";

const START = new Date(2026, 2, 9, 9, 0, 0).getTime();
const WINDOWS = [
  { id: "native_101", title: EDITOR.title, process_name: "editor.exe" },
  { id: "native_202", title: MAIL.title, process_name: "mail.exe" },
  { id: "cdp_tab_1", title: "Bank portal", process_name: "browser" },
];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));
const checkbox = (name: string | RegExp) => screen.getByRole("checkbox", { name }) as HTMLInputElement;

async function openTour({
  shell = true,
  speech = false,
  describe = false,
  windows = WINDOWS,
  intent = "tour" as TailorIntent,
} = {}) {
  let tracked = windows;
  const windowChanges = new ListenerSet<void>();
  const rig = tourRig();
  rig.speech.supported = speech;
  const kit = panelKit();
  let describeScreens = describe;
  const tour: PanelTour & { setDescribeScreens: ReturnType<typeof vi.fn> } = {
    load: vi.fn(async () => rig.service),
    recordsWindows: () => shell,
    describeScreens: () => describeScreens,
    setDescribeScreens: vi.fn((on: boolean) => void (describeScreens = on)),
    now: () => Date.now(),
    trackedWindows: () => tracked,
    subscribeTracked: windowChanges.subscribe,
  };
  const services = {
    ...kit.services,
    timers: { setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout } as never,
    tour,
  };
  render(<TailorPanel services={services} intent={intent} onClose={() => undefined} />);
  await flush();
  const track = (next: typeof WINDOWS) => {
    tracked = next;
    act(() => windowChanges.notify());
  };
  return { rig, tour, track };
}

describe("the tour's setup", () => {
  it("opens from Show it on the start view, which offers it only where the panel has a tour", async () => {
    await openTour({ intent: "import" });
    expect(screen.queryByRole("dialog", { name: "Tailor tour" })).toBeNull();
    click("Show it");
    await flush();
    expect(screen.getByTestId("tour-setup")).toBeTruthy();
    cleanup();

    render(<TailorPanel services={panelKit().services} intent="tour" onClose={() => undefined} />);
    expect(screen.queryByRole("dialog", { name: "Tailor tour" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Show it" })).toBeNull();
    expect(screen.getByRole("button", { name: "Tell it" })).toBeTruthy();
  });

  it.each([
    ["in the shell on Windows", true, [true, true], false],
    ["elsewhere", false, [false, false], true],
  ])("%s: recorded windows and screen sharing by default", async (_, shell, recorded, share) => {
    await openTour({ shell });
    expect(screen.getByTestId("tour-setup")).toBeTruthy();
    expect([checkbox(/Untitled - Editor/).checked, checkbox(/Inbox - Mail/).checked]).toEqual(recorded);
    expect(screen.queryByRole("checkbox", { name: /Bank portal/ })).toBeNull();
    expect(checkbox("Share my screen").checked).toBe(share);
  });

  it("records the windows tracked while the setup is open, until the user picks", async () => {
    const { rig, track } = await openTour({ windows: WINDOWS.slice(0, 1) });
    expect(screen.queryByRole("checkbox", { name: /Inbox - Mail/ })).toBeNull();
    track(WINDOWS);
    expect(checkbox(/Inbox - Mail/).checked).toBe(true);
    fireEvent.click(checkbox(/Untitled - Editor/));
    track([...WINDOWS, { id: "native_303", title: "Ledger", process_name: "ledger.exe" }]);
    expect(checkbox(/Ledger/).checked).toBe(false);
    click("Start the tour");
    await flush();
    expect(rig.recorder.started[0].ids).toEqual(["native_202"]);
  });

  it("keeps narration off and says why where the page has no speech recognition", async () => {
    await openTour();
    const narrate = checkbox("Narrate (speech recognition)");
    expect(narrate.checked).toBe(false);
    expect(narrate.disabled).toBe(true);
    expect(screen.getByText("Speech recognition is not available here — type notes instead.")).toBeTruthy();
  });

  it("turns narration on where speech is heard", async () => {
    await openTour({ speech: true });
    expect(checkbox("Narrate (speech recognition)").checked).toBe(true);
    expect(checkbox("Narrate (speech recognition)").disabled).toBe(false);
  });

  it("reads describe screens from the Tailor setting and writes a change back", async () => {
    const { tour } = await openTour({ describe: true });
    const describe = checkbox("Capture and describe screens");
    expect(describe.checked).toBe(true);
    fireEvent.click(describe);
    expect(tour.setDescribeScreens).toHaveBeenLastCalledWith(false);
    fireEvent.click(describe);
    expect(tour.setDescribeScreens).toHaveBeenLastCalledWith(true);
  });
});

describe("a tour from start to finish", () => {
  it("records with typed notes, shows the live state, and finishes into the Tours document", async () => {
    const { rig } = await openTour();
    fireEvent.change(screen.getByRole("textbox", { name: "Title" }), { target: { value: "Month-end close" } });
    fireEvent.click(checkbox("Share my screen"));
    rig.rig.front = EDITOR;
    click("Start the tour");
    await flush();

    expect(rig.recorder.started).toEqual([{ ids: ["native_101", "native_202"], owner: "tour" }]);
    const live = screen.getByTestId("tour-live");
    expect(within(live).getByText("Screen sharing unavailable: Invalid constraint")).toBeTruthy();
    expect(within(live).getByText("Speech recognition is not available here — type notes instead.")).toBeTruthy();

    rig.recorder.type("INV-1042", 4000);
    await advance(5000);
    rig.rig.front = MAIL;
    await advance(2500);
    expect(screen.getByTestId("tour-elapsed").textContent).toBe("0:07");
    expect(within(live).getByText("1 action(s) recorded")).toBeTruthy();
    expect(within(screen.getByTestId("tour-scenes")).getByText(MAIL.title)).toBeTruthy();

    click("Mark step");
    fireEvent.change(screen.getByRole("textbox", { name: "Note" }), { target: { value: "I post the invoices" } });
    click("Add note");
    expect(within(screen.getByTestId("tour-narration")).getByText("(note) I post the invoices")).toBeTruthy();
    expect(rig.service.getState().narration[0].boundary).toBe(true);

    click("Pause");
    await advance(60_000);
    expect(screen.getByTestId("tour-elapsed").textContent).toBe("0:07");
    expect(rig.recorder.paused).toBe(true);
    click("Resume");
    expect(rig.recorder.paused).toBe(false);

    click("Finish");
    await flush();
    const finished = screen.getByTestId("tour-finished");
    expect(finished.textContent).toContain("Saved “Month-end close.md” to Tours.");
    expect(finished.textContent).toContain("2 process(es) found · 1 candidate(s) ready");
    expect(finished.textContent).toContain("Recorded macro: Tour · Month-end close");
    expect(rig.deps.saveRecording).toHaveBeenCalledOnce();

    click("Show candidates");
    expect(screen.queryByRole("dialog", { name: "Tailor tour" })).toBeNull();
    expect(screen.getByRole("tab", { name: "Candidates" }).getAttribute("aria-selected")).toBe("true");
    expect(rig.service.getState().status).toBe("idle");
  });

  it("discards a tour without importing or saving anything", async () => {
    const { rig } = await openTour();
    click("Start the tour");
    await flush();
    rig.recorder.type("x", 100);
    click("Discard");
    await flush();
    expect(screen.getByTestId("tour-setup")).toBeTruthy();
    expect(rig.deps.importTourDocument).not.toHaveBeenCalled();
    expect(rig.deps.saveRecording).not.toHaveBeenCalled();
  });

  it("shows a failed finish and starts over", async () => {
    const { rig } = await openTour({ shell: false });
    vi.mocked(rig.deps.importTourDocument).mockRejectedValueOnce(new Error("Storage is full."));
    fireEvent.click(checkbox("Share my screen"));
    click("Start the tour");
    await flush();
    click("Finish");
    await flush();
    expect(screen.getByText("The tour could not be saved: Storage is full.")).toBeTruthy();
    click("Start over");
    expect(screen.getByTestId("tour-setup")).toBeTruthy();
  });
});
