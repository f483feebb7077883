// The fetch of the test process keeps one clock for the deadlines of all its requests: a timer it
// arms with its first request over a connection and only refreshes for every later one. A suite that
// talks to a loopback server starts it in its set-up, so the first test to make a request does not
// arm it; no later request arms it anew.

import { createServer } from "node:http";

let started: Promise<void> | null = null;

async function firstRequest(): Promise<void> {
  const server = createServer((_req, res) => {
    res.writeHead(200, { Connection: "close" });
    res.end();
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", () => resolve()));
  try {
    const address = server.address();
    const port = typeof address === "object" && address !== null ? address.port : 0;
    await (await fetch(`http://127.0.0.1:${port}/`)).text();
  } finally {
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  }
}

/** Starts the process's fetch clock once: call it from a suite's `beforeAll`. */
export function startFetchClock(): Promise<void> {
  return (started ??= firstRequest());
}

const DISPATCHER = Symbol.for("undici.globalDispatcher.1");

/**
 * Closes the connections the process's fetch keeps open for reuse (each with a keep-alive timer),
 * for a suite whose server keeps them (a browser's DevTools port): fetch goes on over a fresh pool.
 */
export async function closeIdleConnections(): Promise<void> {
  const holder = globalThis as unknown as Record<symbol, { close(): Promise<void> } | undefined>;
  const pool = holder[DISPATCHER];
  if (!pool) return;
  holder[DISPATCHER] = new (pool.constructor as new () => { close(): Promise<void> })();
  await pool.close();
}
