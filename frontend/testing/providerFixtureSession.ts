// One provider fixture per test file: started before the file's tests, reset before each, closed
// after. The answer stands for the running fixture, so tests use it as they would the fixture.

import { afterAll, beforeAll, beforeEach } from "vitest";
import type { ProviderFetch } from "../models/providerFetch";
import { type ProviderFixture, startProviderFixture } from "./providerFixture.mjs";

export function useProviderFixture(options?: { cors?: boolean }): ProviderFixture {
  let current: ProviderFixture | null = null;
  beforeAll(async () => {
    current = await startProviderFixture(options);
  });
  afterAll(() => current?.close());
  beforeEach(() => current?.reset());
  return new Proxy({} as ProviderFixture, {
    get(_target, key) {
      if (!current) throw new Error("the provider fixture runs only inside tests");
      const value: unknown = Reflect.get(current, key);
      return typeof value === "function" ? value.bind(current) : value;
    },
  });
}

/** The browser route of the provider fetch, as in a plain page: straight to the fixture. */
export const directFetch: ProviderFetch = (url, init = {}) => {
  const { timeoutMs: _ignored, ...rest } = init;
  return fetch(url, rest);
};
