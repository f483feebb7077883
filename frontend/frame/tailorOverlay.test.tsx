// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { FrameOverlays, type FrameOverlaysProps } from "./FrameOverlays";
import { FrameLayout } from "./frameLayout";
import { GuidanceContext, GUIDANCE_OFF } from "../onboarding/views/guidanceContext";
import { candidate, panelKit } from "../tailor/views/panel.testkit";
import { builtArea } from "../common/lazyArea";

afterEach(cleanup);

function overlay(layout: FrameLayout, tailor?: FrameOverlaysProps["tailor"], marks: [string, boolean][] = []) {
  const guidance = {
    ...GUIDANCE_OFF,
    setContextActive: (name: string, on: boolean) => void marks.push([name, on]),
  };
  return (
    <GuidanceContext.Provider value={guidance}>
      <FrameOverlays
        overlay={layout.getSnapshot().overlay}
        layout={layout}
        dialog={{} as FrameOverlaysProps["dialog"]}
        tailor={tailor}
      />
    </GuidanceContext.Provider>
  );
}

describe("the Tailor overlay", () => {
  it("shows a spinner while the panel's chunk loads, then the panel, marked for onboarding", async () => {
    const kit = panelKit({ candidates: [candidate("c1", { title: "Close the month" })] });
    const layout = new FrameLayout();
    layout.open({ kind: "tailor", intent: "walk", candidateId: "c1" });
    const marks: [string, boolean][] = [];
    const view = render(overlay(layout, { services: builtArea(kit.services) }, marks));
    expect(screen.getByRole("progressbar", { name: "Loading Tailor" })).toBeTruthy();
    // The chunk's first import in a test run is slow on a busy machine.
    const panel = await screen.findByTestId("tailor-panel", {}, { timeout: 5000 });
    expect(panel.getAttribute("data-onboarding")).toBe("tailor-panel");
    expect(screen.getByText("Close the month")).toBeTruthy();
    // Titled once, by the panel's own header; the dialog keeps the name.
    expect(screen.getAllByRole("heading", { name: "Tailor" })).toHaveLength(1);
    expect(screen.getByRole("dialog", { name: "Tailor" })).toBeTruthy();
    await act(async () => undefined);
    expect(marks).toContainEqual(["tailor-open", true]);
    view.unmount();
    expect(marks.at(-1)).toEqual(["tailor-open", false]);
  });

  it("keeps the empty state without the panel's services", () => {
    const layout = new FrameLayout();
    layout.open({ kind: "tailor" });
    render(overlay(layout));
    expect(screen.getByText("No knowledge added to Tailor")).toBeTruthy();
    expect(screen.getAllByRole("heading", { name: "Tailor" })).toHaveLength(1);
  });
});
