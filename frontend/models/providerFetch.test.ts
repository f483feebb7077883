import { describe, expect, it, vi } from "vitest";
import { NATIVE_ELAPSED_HEADER, ProviderFetcher, type ProviderFetchDeps } from "./providerFetch";

type Invoke = ProviderFetchDeps["invoke"];

function make(invoke: Invoke, shell = true) {
  const browser = vi.fn(async (_url: string, _init?: RequestInit) => new Response("from browser", { status: 200 }));
  const fetcher = new ProviderFetcher({ invoke, isShell: () => shell, fetch: browser });
  return { fetcher, browser };
}

const answer = (status: number, body = "payload", headers: Record<string, string> = {}) => ({
  status,
  headers,
  body,
  elapsedMs: 42,
});

describe("native route answers", () => {
  it.each([
    [200, 200, "payload"],
    [404, 404, "payload"],
    [101, 502, "payload"],
    [600, 502, "payload"],
    [204, 204, ""],
    [205, 205, ""],
    [304, 304, ""],
  ])("native status %i becomes %i", async (native, status, body) => {
    const { fetcher } = make(async () => answer(native, "payload", { "content-type": "text/plain" }));
    const response = await fetcher.fetch("http://127.0.0.1:8088/v1/models");
    expect(response.status).toBe(status);
    expect(response.headers.get(NATIVE_ELAPSED_HEADER)).toBe("42");
    expect(await response.text()).toBe(body);
  });

  it("sends the request shape: upper-cased method, plain headers, text body, rounded time-out", async () => {
    const calls: Array<Record<string, unknown>> = [];
    const { fetcher } = make(async (_cmd, args) => {
      calls.push(args.req as Record<string, unknown>);
      return answer(200);
    });
    await fetcher.fetch("http://h/v1", {
      method: "post",
      headers: new Headers({ A: "1" }),
      body: "{}",
      timeoutMs: 2500.4,
    });
    await fetcher.fetch("http://h/v1", {
      headers: [
        ["x", "1"],
        ["x", "2"],
      ],
      timeoutMs: 0,
    });
    await fetcher.fetch("http://h/v1", { headers: { Authorization: "Bearer k" }, body: null });
    expect(calls[0]).toEqual({ url: "http://h/v1", method: "POST", headers: { a: "1" }, body: "{}", timeoutMs: 2500 });
    expect(calls[1]).toEqual({ url: "http://h/v1", method: "GET", headers: { x: "2" } });
    expect(calls[2]).toEqual({ url: "http://h/v1", method: "GET", headers: { Authorization: "Bearer k" } });
  });
});

describe("native failures", () => {
  it.each([
    ["provider_http_timeout: no answer from http://h/v1 within 120000 ms", "AbortError", null],
    ["provider_http_unreachable: could not connect to http://h/v1 (refused)", "TypeError", "Failed to fetch"],
    ["provider_http_dropped: http://h/v1 (reset)", "TypeError", "Failed to fetch"],
    ["provider_http_failed: reading body: cut", "TypeError", "Failed to fetch"],
    ["provider_http_too_large: 67108865 bytes exceeds the 67108864 byte cap", "Error", null],
    ["provider_http_request: method PUT not allowed", "Error", null],
  ])("%s rejects as %s", async (message, name, wrap) => {
    const { fetcher, browser } = make(async () => {
      throw new Error(message);
    });
    const failure = await fetcher.fetch("http://h/v1").catch((e: Error) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).name).toBe(name);
    expect((failure as Error).message).toBe(wrap ? `${wrap} (${message})` : message);
    if (name === "TypeError") expect(failure).toBeInstanceOf(TypeError);
    // A refusal of one request never moves later calls to the browser route.
    expect(fetcher.nativeRouteOn).toBe(true);
    expect(browser).not.toHaveBeenCalled();
  });

  it("an ACL refusal switches to the browser route for this and every later call", async () => {
    const invoke = vi.fn(async () => {
      throw new Error("Command provider_http_request not allowed by ACL");
    });
    const { fetcher, browser } = make(invoke);
    expect(await (await fetcher.fetch("http://h/a", { timeoutMs: 5000 })).text()).toBe("from browser");
    await fetcher.fetch("http://h/b");
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(browser).toHaveBeenCalledTimes(2);
    expect(browser.mock.calls[0][1]).not.toHaveProperty("timeoutMs");
  });

  it("outside the shell every call takes the browser route", async () => {
    const invoke = vi.fn(async () => answer(200));
    const { fetcher, browser } = make(invoke, false);
    await fetcher.fetch("http://h/a", { timeoutMs: 5000 });
    expect(invoke).not.toHaveBeenCalled();
    expect(browser).toHaveBeenCalledTimes(1);
  });
});

describe("aborts and deadlines", () => {
  it("an abort rejects at once and the late native answer is dropped", async () => {
    let deliver: (value: unknown) => void = () => {};
    const { fetcher } = make(() => new Promise((resolve) => (deliver = resolve)));
    const controller = new AbortController();
    const pending = fetcher.fetch("http://h/v1", { signal: controller.signal });
    controller.abort();
    const failure = await pending.catch((e: Error) => e);
    expect((failure as Error).name).toBe("AbortError");
    expect((failure as Error).message).toBe("The operation was aborted.");
    deliver(answer(200));
  });

  it("an already aborted signal fails before invoking", async () => {
    const invoke = vi.fn(async () => answer(200));
    const { fetcher } = make(invoke);
    const controller = new AbortController();
    controller.abort();
    await expect(fetcher.fetch("http://h/v1", { signal: controller.signal })).rejects.toMatchObject({
      name: "AbortError",
    });
    expect(invoke).not.toHaveBeenCalled();
  });

  it("the browser route has the native route's deadline", async () => {
    vi.useFakeTimers();
    try {
      const browser = vi.fn(
        (_url: string, init?: RequestInit) =>
          new Promise<Response>((_resolve, reject) => {
            init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
          }),
      );
      const fetcher = new ProviderFetcher({ invoke: async () => answer(200), isShell: () => false, fetch: browser });
      const pending = fetcher.fetch("http://h/v1/models?key=SECRET", { timeoutMs: 200 }).catch((e: Error) => e);
      await vi.advanceTimersByTimeAsync(999);
      expect(browser.mock.calls[0][1]?.signal?.aborted).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      const failure = (await pending) as Error;
      expect(failure.name).toBe("AbortError");
      expect(failure.message).toBe("provider request to http://h/v1/models timed out after 1000 ms");
    } finally {
      vi.useRealTimers();
    }
  });
});
