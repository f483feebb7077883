// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TINY_PNG, desktopViewsFixture } from "../../testing/desktopViewsFixture";
import { DESKTOP_VIEW_MODE_KEY } from "./desktopViewLayout";
import { DesktopView, NO_SESSIONS_TEXT } from "./DesktopView";
import { MIRROR_HINT, SNAPSHOT_INTERVAL_MS, snapshotOnlyLine } from "./HostCardPicture";

const flush = () => act(async () => vi.advanceTimersByTimeAsync(10));
const cardOf = (id: string) => document.querySelector(`[data-card-window="${id}"]`) as HTMLElement;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function withSessions(ids: string[]) {
  const fixture = desktopViewsFixture();
  await fixture.desktop.refreshNativeWindows();
  for (const id of ids) await fixture.desktop.startSession(id);
  fixture.desktop.registerEnvironmentSessions("env_1", [
    { surfaceId: "surface_1", title: "Workspace page", driverId: "browser" },
  ]);
  return fixture;
}

const environments = {
  get: () => undefined,
  findSurface: () => undefined,
  driverFor: () => ({}) as never,
};

describe("the desktop view", () => {
  it("shows a card per host and workspace session, with its badge; no LIVE without the frame's callback", async () => {
    const { services } = await withSessions(["native_101", "native_102"]);
    render(<DesktopView services={services} environments={environments as never} />);
    await flush();
    expect(within(cardOf("native_101")).getByText("Untitled - Editor")).toBeTruthy();
    expect(within(cardOf("native_101")).getByText("TRACKED")).toBeTruthy();
    expect(within(cardOf("native_102")).getByText("TRACKED")).toBeTruthy();
    expect(within(cardOf("surface_1")).getByText("WORKSPACE")).toBeTruthy();
    expect(within(cardOf("surface_1")).getByText(/Capturing the workspace page|No page frame/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "LIVE" })).toBeNull();
  });

  it("offers LIVE on host cards only when the frame hands the Live-mode callback", async () => {
    const { services } = await withSessions(["native_101"]);
    const openLive = vi.fn();
    render(<DesktopView services={services} onOpenLiveMode={openLive} />);
    await flush();
    expect(within(cardOf("surface_1")).queryByRole("button", { name: "LIVE" })).toBeNull();
    const live = within(cardOf("native_101")).getByRole("button", { name: "LIVE" });
    expect(live.getAttribute("title")).toBe("Open Live Mode for this window");
    fireEvent.click(live);
    expect(openLive).toHaveBeenCalledWith("native_101");
  });

  it("a click on a host card focuses its window", async () => {
    const { services, script } = await withSessions(["native_101"]);
    render(<DesktopView services={services} />);
    await flush();
    fireEvent.click(cardOf("native_101"));
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(script.focused).toContain(101);
  });

  it("without mirror video a host card shows the window's snapshot every 2 s under the hint", async () => {
    const { services, script } = await withSessions(["native_101"]);
    render(<DesktopView services={services} />);
    await flush();
    const card = cardOf("native_101");
    expect(within(card).getByText(MIRROR_HINT)).toBeTruthy();
    expect((within(card).getByRole("img") as HTMLImageElement).src).toBe(`data:image/png;base64,${TINY_PNG}`);
    expect(script.captures).toEqual([101]);
    await act(async () => vi.advanceTimersByTimeAsync(SNAPSHOT_INTERVAL_MS));
    expect(script.captures).toEqual([101, 101]);
    cleanup();
    await act(async () => vi.advanceTimersByTimeAsync(3 * SNAPSHOT_INTERVAL_MS));
    expect(script.captures).toEqual([101, 101]);
  });

  it.each([
    ["no source answers", "OverconstrainedError", "", true],
    ["there is nothing to share", "NotFoundError", "", true],
    ["a refusal without a name or text", "", "", true],
    ["the user closed the picker", "AbortError", "", false],
    ["sharing was refused", "NotAllowedError", "Permission denied", false],
  ])(
    "after a pick refused because %s, a host card says what it shows without live video",
    async (_why, name, text, noSource) => {
      const refused = () => Promise.reject(Object.assign(new Error(text), { name }));
      const fixture = desktopViewsFixture({ pick: refused });
      await fixture.desktop.refreshNativeWindows();
      await fixture.desktop.startSession("native_101");
      render(<DesktopView services={fixture.services} />);
      await flush();
      expect(within(cardOf("native_101")).getByText(MIRROR_HINT)).toBeTruthy();
      const answer = await act(() => fixture.desktop.addCaptureForSession("native_101"));
      const hint = cardOf("native_101").querySelector("[data-picture-hint]")!.textContent;
      expect(hint).toBe(noSource ? snapshotOnlyLine(answer.error!) : MIRROR_HINT);
      if (noSource)
        expect(hint).toMatch(
          /^Screen sharing is not available here: .+\. This card shows a snapshot of the window every 2 s\.$/,
        );
    },
  );

  it("with no sessions says that only tracked windows appear", async () => {
    const { services } = desktopViewsFixture();
    render(<DesktopView services={services} />);
    await flush();
    expect(screen.getByText(NO_SESSIONS_TEXT)).toBeTruthy();
  });

  it("keeps the chosen layout across a remount and moves the cards", async () => {
    const { services, storage } = await withSessions(["native_101", "native_102"]);
    const first = render(<DesktopView services={services} />);
    await flush();
    expect(screen.getByRole("button", { name: "Stack" }).getAttribute("aria-pressed")).toBe("true");
    const stacked = cardOf("native_102").style.transform;
    expect(stacked).toBe("translate(18px, 18px)");
    fireEvent.click(screen.getByRole("button", { name: "Grid" }));
    expect(storage.getItem(DESKTOP_VIEW_MODE_KEY)).toBe("grid");
    expect(cardOf("native_102").style.transform).not.toBe(stacked);
    first.unmount();
    render(<DesktopView services={services} />);
    await flush();
    expect(screen.getByRole("button", { name: "Grid" }).getAttribute("aria-pressed")).toBe("true");
  });
});
