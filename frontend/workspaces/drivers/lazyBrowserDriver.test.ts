import { describe, expect, it } from "vitest";
import { lazyArea } from "../../common/lazyArea";
import { BROWSER_DRIVER_ID, BROWSER_SUPPORTED_ACTIONS } from "./browserDriverIdentity";
import { BrowserEnvironmentDriver } from "./browserEnvironmentDriver";
import { type BrowserDriverMethod, LazyBrowserDriver } from "./lazyBrowserDriver";

// Every public method of the driver, by name: the type fails to compile when the driver gains one.
const METHODS: Record<BrowserDriverMethod, true> = {
  detectBrowsers: true,
  probeHost: true,
  create: true,
  writeMeta: true,
  start: true,
  stop: true,
  inspect: true,
  listSurfaces: true,
  recover: true,
  reset: true,
  delete: true,
  setWindowState: true,
  capture: true,
  readPageText: true,
  execute: true,
};

/** A driver whose every method answers its name and the arguments it was given. */
function recordingDriver() {
  const driver = Object.fromEntries(
    Object.keys(METHODS).map((name) => [name, async (...args: unknown[]) => ({ name, args })]),
  );
  return driver as unknown as BrowserEnvironmentDriver;
}

describe("the browser driver built on its first call", () => {
  it("knows its id, tier and actions before it is built, and builds nothing until a method is called", () => {
    let builds = 0;
    const lazy = new LazyBrowserDriver(lazyArea(async () => (builds++, recordingDriver())));
    expect([lazy.id, lazy.tier, lazy.supportedActions]).toEqual([
      BROWSER_DRIVER_ID,
      "browser",
      BROWSER_SUPPORTED_ACTIONS,
    ]);
    expect(builds).toBe(0);
  });

  it("hands every method's call, with all its arguments, to the one driver it builds, the calls while it builds included", async () => {
    let builds = 0;
    const lazy = new LazyBrowserDriver(lazyArea(async () => (builds++, recordingDriver())));
    const names = Object.keys(METHODS) as BrowserDriverMethod[];
    const given = ["first", "second", "third", "fourth", "fifth"];
    const answers = await Promise.all(
      names.map((name) => (lazy[name] as (...args: unknown[]) => Promise<unknown>)(...given)),
    );
    // As many as the driver's own method takes.
    const arity = (name: BrowserDriverMethod) => (BrowserEnvironmentDriver.prototype[name] as () => unknown).length;
    expect(answers).toEqual(names.map((name) => ({ name, args: given.slice(0, arity(name)) })));
    expect(builds).toBe(1);
  });

  it("answers a failed build as the call's failure, and builds again on the next call", async () => {
    let builds = 0;
    const lazy = new LazyBrowserDriver(
      lazyArea(async () => {
        builds++;
        if (builds === 1) throw new Error("the driver's chunk could not be fetched");
        return recordingDriver();
      }),
    );
    await expect(lazy.probeHost()).rejects.toThrow("the driver's chunk could not be fetched");
    await expect(lazy.probeHost()).resolves.toEqual({ name: "probeHost", args: [] });
    expect(builds).toBe(2);
  });
});
