// A refused connection through the command host's HTTP commands: the provider request's error and
// the update check's "Couldn't reach" line give libcurl's detail once, not once from its error
// buffer and again for its code.

import { createServer } from "node:net";
import { describe, expect, it, vi } from "vitest";
import { errorText } from "../common/errorText";
import { ProviderFetcher } from "../models/providerFetch";
import { fetchHead, invoke } from "../shell/native";
import { useCmdhost } from "../testing/cmdhostSession";
import { MemoryStorage } from "../testing/fakeNative";
import { UpdateCheckerService } from "./updateCheckerService";
import { couldNotReachLine } from "./updateTexts";

/** A loopback port with nothing listening: bound, read back and closed. */
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as { port: number };
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return port;
}

const port = await closedPort();
const origin = `http://127.0.0.1:${port}/`;
const REFUSED = "Couldn't connect to server";

/** How often each ": "-separated piece of the detail occurs. */
const repeatedPieces = (text: string) =>
  text
    .split(/: |[()]/)
    .map((piece) => piece.trim())
    .filter((piece, index, all) => piece && all.indexOf(piece) !== index);

describe("a refused connection's detail, once", () => {
  useCmdhost({ env: { HALYX_TEST_AUTOMATION: "1", HALYX_TEST_MAKER_ORIGIN: origin } });

  it.each([
    [
      "the provider request's error",
      async () => {
        const fetcher = new ProviderFetcher({
          invoke: (cmd, args) => invoke(cmd, args),
          isShell: () => true,
          fetch: () => Promise.reject(new Error("the page's fetch is not used in the shell")),
        });
        const failure = await fetcher.fetch(`${origin}v1/chat/completions`).catch((error: unknown) => error);
        return errorText(failure);
      },
      /^Failed to fetch \(provider_http_unreachable: could not connect to http:\/\/127\.0\.0\.1:\d+\/v1\/chat\/completions \(/,
    ],
    [
      "the update check's line",
      async () => {
        const checker = new UpdateCheckerService({
          storage: () => new MemoryStorage(),
          now: () => Date.parse("2026-06-01T10:00:00Z"),
          isShell: () => true,
          makerOrigin: () => origin,
          currentVersion: async () => "0.8.8",
          head: (url, timeoutMs) => fetchHead(url, timeoutMs),
          getJson: () => Promise.reject(new Error("no manifest")),
          notify: vi.fn(),
          log: vi.fn(),
          updater: { check: async () => null, downloadAndInstall: async () => undefined },
          restart: async () => undefined,
          openUrl: vi.fn(),
        });
        await checker.checkForUpdates();
        expect(checker.getState().status).toBe("error");
        return couldNotReachLine("127.0.0.1", checker.getState().error);
      },
      /^Couldn't reach 127\.0\.0\.1: Failed to connect to 127\.0\.0\.1 port \d+ after \d+ ms: Couldn't connect to server\. Check your connection and try again\.$/,
    ],
  ])("%s", async (_label, produce, shape) => {
    const text = await produce();
    expect(text).toMatch(shape);
    expect(text.split(REFUSED)).toHaveLength(2);
    expect(repeatedPieces(text)).toEqual([]);
  });
});
