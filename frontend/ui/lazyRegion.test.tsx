// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { lazyRegion } from "./lazyRegion";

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
