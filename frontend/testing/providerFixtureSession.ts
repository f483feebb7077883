// One provider fixture per test file: started before the file's tests, reset before each, closed
// after. The answer stands for the running fixture, so tests use it as they would the fixture.
// Its connections close after each reply, and one request made with the suite starts the process's
// fetch clock (a timer the runtime keeps for every request after), so a test leaves no timer armed.

import { afterAll, beforeAll, beforeEach } from "vitest";
import type { ProviderFetch } from "../models/providerFetch";
import { type ProviderFixture, startProviderFixture } from "./providerFixture.mjs";
import { suiteStandIn } from "./suiteStandIn";

export function useProviderFixture(options?: { cors?: boolean }): ProviderFixture {
  let current: ProviderFixture | null = null;
  beforeAll(async () => {
    current = await startProviderFixture({ ...options, keepAlive: false });
    await startFetchClock(current);
  });
  afterAll(() => current?.close());
  beforeEach(() => current?.reset());
  return suiteStandIn(() => current, "the provider fixture runs only inside tests");
}

/** One request through the process's fetch, so the timers it keeps for every request start here. */
export async function startFetchClock(fixture: ProviderFixture): Promise<void> {
  await (await fetch(fixture.url("/v1/models"))).text();
  fixture.reset();
}

/** The browser route of the provider fetch, as in a plain page: straight to the fixture. */
export const directFetch: ProviderFetch = (url, init = {}) => {
  const { timeoutMs: _ignored, ...rest } = init;
  return fetch(url, rest);
};
