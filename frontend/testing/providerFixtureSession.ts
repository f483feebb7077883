// One provider fixture per test file: started before the file's tests, reset before each, closed
// after. The answer stands for the running fixture, so tests use it as they would the fixture.
// Its connections close after each reply and the suite starts the process's fetch clock (see
// fetchClock.ts), so a test that asks it leaves no timer armed.

import { afterAll, beforeAll, beforeEach } from "vitest";
import type { ProviderFetch } from "../models/providerFetch";
import { startFetchClock } from "./fetchClock";
import { type ProviderFixture, startProviderFixture } from "./providerFixture.mjs";
import { suiteStandIn } from "./suiteStandIn";

export function useProviderFixture(options?: { cors?: boolean }): ProviderFixture {
  let current: ProviderFixture | null = null;
  beforeAll(async () => {
    current = await startProviderFixture({ ...options, keepAlive: false });
    await startFetchClock();
  });
  afterAll(() => current?.close());
  beforeEach(() => current?.reset());
  return suiteStandIn(() => current, "the provider fixture runs only inside tests");
}

/** The browser route of the provider fetch, as in a plain page: straight to the fixture. */
export const directFetch: ProviderFetch = (url, init = {}) => {
  const { timeoutMs: _ignored, ...rest } = init;
  return fetch(url, rest);
};
