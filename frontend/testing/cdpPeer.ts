// A scripted DevTools peer: a WebSocket server on 127.0.0.1 (port 0) whose answers a test writes,
// and the `ws` transport the suites connect with (sending our pages' Origin).

import { WebSocket, WebSocketServer } from "ws";
import { openWebSocket, type WebSocketLike } from "../workspaces/cdpClient";
import type { CdpSocket } from "../workspaces/cdpPageSession";

export const PAGE_ORIGIN = "halyx://localhost";

export interface PeerMessage {
  id: number;
  method: string;
  params: Record<string, unknown>;
}

export interface PeerConnection {
  received: PeerMessage[];
  sendRaw(text: string): void;
  reply(id: number, result: unknown): void;
  event(method: string, params?: unknown): void;
  close(): void;
}

export interface CdpPeer {
  url: string;
  /** Resolves with the next connection the server accepts. */
  nextConnection(): Promise<PeerConnection>;
  stop(): Promise<void>;
}

/** `onMessage` answers what it wants; the connection records every message it got. */
export async function startCdpPeer(
  onMessage: (message: PeerMessage, connection: PeerConnection) => void = () => {},
): Promise<CdpPeer> {
  const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise<void>((resolve) => server.once("listening", () => resolve()));
  const address = server.address();
  const port = typeof address === "object" && address !== null ? address.port : 0;
  const waiting: ((connection: PeerConnection) => void)[] = [];
  const accepted: PeerConnection[] = [];
  server.on("connection", (socket) => {
    const connection: PeerConnection = {
      received: [],
      sendRaw: (text) => socket.send(text),
      reply: (id, result) => socket.send(JSON.stringify({ id, result })),
      event: (method, params = {}) => socket.send(JSON.stringify({ method, params })),
      close: () => socket.close(),
    };
    socket.on("message", (data) => {
      const message = JSON.parse(String(data)) as PeerMessage;
      connection.received.push(message);
      onMessage(message, connection);
    });
    const waiter = waiting.shift();
    if (waiter) waiter(connection);
    else accepted.push(connection);
  });
  return {
    url: `ws://127.0.0.1:${port}/devtools/page/PEER`,
    nextConnection: () =>
      new Promise((resolve) => {
        const ready = accepted.shift();
        if (ready) resolve(ready);
        else waiting.push(resolve);
      }),
    stop: async () => {
      await Promise.all([...server.clients].map(terminated));
      await new Promise<void>((resolve) => server.close(() => resolve()));
      await closeWsSockets();
    },
  };
}

// The client sockets the suites opened: a socket closed by its test waits up to 30 s for the peer's
// answer to its close, so a suite's teardown ends every one and waits until each has closed.
const openClients = new Set<WebSocket>();

/** Opens a DevTools socket with the `ws` client and the given Origin. */
export function openWsSocket(url: string, origin = PAGE_ORIGIN): Promise<CdpSocket> {
  return openWebSocket(url, (target) => {
    const socket = new WebSocket(target, { origin });
    openClients.add(socket);
    socket.once("close", () => openClients.delete(socket));
    return socket as unknown as WebSocketLike;
  });
}

/** Ends a socket at once; settles once it has closed (and dropped its timer for a close answer). */
function terminated(socket: WebSocket): Promise<void> {
  if (socket.readyState === WebSocket.CLOSED) return Promise.resolve();
  return new Promise<void>((resolve) => {
    socket.once("close", () => resolve());
    socket.terminate();
  });
}

/** Ends every client socket `openWsSocket` opened that has not closed, once each has closed. */
export async function closeWsSockets(): Promise<void> {
  await Promise.all([...openClients].map(terminated));
}

/** Ends the client sockets a test closed that still wait for the peer's answer; open ones stay. */
export async function endClosingSockets(): Promise<void> {
  await Promise.all([...openClients].filter((socket) => socket.readyState === WebSocket.CLOSING).map(terminated));
}
