// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { lazyArea } from "../common/lazyArea";
import { setLogReporter } from "../common/logSink";
import { lazyAreaRegion, lazyRegion } from "./lazyRegion";
import { RELOAD_PANEL, REGION_STOPPED_PREFIX } from "./RegionBoundary";

afterEach(cleanup);

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const Greeting = ({ name }: { name: string }) => <p>Hello {name}</p>;

describe("a lazily loaded region", () => {
  it("loads its chunk at the first render only, shows the spinner meanwhile, and later renders at once", async () => {
    let loads = 0;
    const chunk = deferred<typeof Greeting>();
    const Region = lazyRegion("Loading greeting", () => {
      loads++;
      return chunk.promise;
    });
    expect(loads).toBe(0);
    const first = render(<Region name="Ada" />);
    expect(screen.getByRole("progressbar", { name: "Loading greeting" })).toBeTruthy();
    await act(async () => chunk.resolve(Greeting));
    expect(await screen.findByText("Hello Ada")).toBeTruthy();
    first.unmount();

    render(<Region name="Bo" />);
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByText("Hello Bo")).toBeTruthy();
    expect(loads).toBe(1);
  });

  it("after a preload renders without the spinner", async () => {
    const Region = lazyRegion("Loading greeting", async () => Greeting);
    await Region.preload();
    render(<Region name="Cy" />);
    expect(screen.getByText("Hello Cy")).toBeTruthy();
  });

  it("tries a failed load again the next time", async () => {
    let loads = 0;
    const Region = lazyRegion("Loading greeting", async () => {
      loads++;
      if (loads === 1) throw new Error("Failed to fetch the chunk");
      return Greeting;
    });
    await expect(Region.preload()).rejects.toThrow("Failed to fetch the chunk");
    await Region.preload();
    render(<Region name="Di" />);
    expect(screen.getByText("Hello Di")).toBeTruthy();
    expect(loads).toBe(2);
  });
});

describe("a region over an area built on its first use", () => {
  const AreaGreeting = ({ services, punctuation }: { services: string; punctuation: string }) => (
    <p>
      Hello {services}
      {punctuation}
    </p>
  );

  it("loads the view and builds the area under one spinner, once for two views, and then renders at once", async () => {
    let builds = 0;
    const built = deferred<string>();
    const area = lazyArea(() => {
      builds++;
      return built.promise;
    });
    const Region = lazyAreaRegion("Loading greeting", async () => AreaGreeting);
    const view = render(
      <>
        <Region services={area} punctuation="!" />
        <Region services={area} punctuation="?" />
      </>,
    );
    expect(screen.getAllByRole("progressbar", { name: "Loading greeting" })).toHaveLength(2);
    await act(async () => built.resolve("Ada"));
    expect(await screen.findByText("Hello Ada!")).toBeTruthy();
    expect(screen.getByText("Hello Ada?")).toBeTruthy();
    view.unmount();
    render(<Region services={area} punctuation="." />);
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByText("Hello Ada.")).toBeTruthy();
    expect(builds).toBe(1);
  });

  it.each([
    ["the area", "Live Mode could not be loaded", 1],
    ["the view's chunk", "Failed to fetch the chunk", 0],
  ])("stops with the region's line when %s fails, and its Reload loads again", async (_what, message, failedArea) => {
    setLogReporter(() => undefined);
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      let builds = 0;
      let views = 0;
      const area = lazyArea(async () => {
        builds++;
        if (failedArea && builds === 1) throw new Error(message);
        return "Bo";
      });
      const Region = lazyAreaRegion("Loading greeting", async () => {
        views++;
        if (!failedArea && views === 1) throw new Error(message);
        return AreaGreeting;
      });
      render(<Region services={area} punctuation="!" />);
      const alert = await screen.findByRole("alert");
      expect(alert.textContent).toContain(`${REGION_STOPPED_PREFIX}${message}`);
      await act(async () => fireEvent.click(screen.getByRole("button", { name: RELOAD_PANEL })));
      expect(await screen.findByText("Hello Bo!")).toBeTruthy();
      // An area that was built is not built again; the view's import is the page's, cached once loaded.
      expect(builds).toBe(failedArea ? 2 : 1);
      expect(views).toBe(2);
    } finally {
      errors.mockRestore();
      setLogReporter(null);
    }
  });
});
