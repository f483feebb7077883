// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { browserTimers } from "../common/clock";
import { type LazyArea, builtArea } from "../common/lazyArea";
import { fakePanelServices } from "../testing/livePanelFixture";
import { DefineTab } from "../missions/views/define/DefineTab";
import { FrameLayout } from "./frameLayout";
import { LazyLiveDefineView } from "../missions/views/live/LazyLiveDefineView";
import { useService } from "../ui/useService";

afterEach(cleanup);
type LiveServices = ReturnType<typeof fakePanelServices>["services"];

// Loaded before each render: these tests are about the switch, not about the panel's chunk.
async function ready(services: LiveServices): Promise<LazyArea<LiveServices>> {
  const area = builtArea(services);
  await LazyLiveDefineView.preload(area);
  return area;
}

function Tab({ layout, live }: { layout: FrameLayout; live?: LazyArea<LiveServices> }) {
  const snapshot = useService(layout.subscribe, layout.getSnapshot);
  return (
    <DefineTab timers={browserTimers} now={() => 1} layout={layout} defineMode={snapshot.defineMode} live={live} />
  );
}

describe("the Define tab's Live switch", () => {
  it("is off without Live Mode's services", () => {
    render(<Tab layout={new FrameLayout()} />);
    expect((screen.getByRole("button", { name: "Live" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("switches between the goal box and the Live Mode panel", async () => {
    const layout = new FrameLayout();
    const { services } = fakePanelServices();
    render(<Tab layout={layout} live={await ready(services)} />);
    await userEvent.click(screen.getByRole("button", { name: "Live" }));
    expect(screen.getByText("Start Live Session")).toBeTruthy();
    expect(layout.getSnapshot().defineMode).toBe("live");
    await userEvent.click(screen.getByRole("button", { name: "Prompt" }));
    expect(screen.getByLabelText("Mission goal")).toBeTruthy();
  });

  it("leaves nothing subscribed once the panel closes, with a session running", async () => {
    const layout = new FrameLayout();
    const fakes = fakePanelServices();
    let held = 0;
    const counted =
      <A extends unknown[]>(subscribe: (...args: A) => () => void) =>
      (...args: A) => {
        held++;
        const stop = subscribe(...args);
        return () => {
          held--;
          stop();
        };
      };
    const { live, desktop } = fakes.services;
    live.subscribe = counted(live.subscribe);
    desktop.subscribe = counted(desktop.subscribe);
    desktop.subscribeToWindows = counted(desktop.subscribeToWindows);
    render(<Tab layout={layout} live={await ready(fakes.services)} />);
    await act(async () => layout.openLiveMode("native_1"));
    expect(screen.queryByText("Start Live Session")).toBeNull();
    expect(held).toBeGreaterThan(0);
    await userEvent.click(screen.getByRole("button", { name: "Prompt" }));
    expect(screen.getByLabelText("Mission goal")).toBeTruthy();
    expect(held).toBe(0);
  });

  it("starts a session on a window the frame asks for once, then makes a later one its primary", async () => {
    const layout = new FrameLayout();
    const fakes = fakePanelServices();
    render(<Tab layout={layout} live={await ready(fakes.services)} />);
    await act(async () => layout.openLiveMode("native_1"));
    expect(fakes.live.start).toHaveBeenCalledTimes(1);
    expect(fakes.live.start).toHaveBeenCalledWith(["native_1"], "native_1");
    expect(layout.getSnapshot()).toMatchObject({ activeTab: "define", defineMode: "live", liveStartWindowId: null });
    await act(async () => layout.openLiveMode("native_1"));
    expect(fakes.live.start).toHaveBeenCalledTimes(1);
    expect(fakes.live.setPrimaryWindow).toHaveBeenCalledWith("native_1");
  });
});
