import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { invoke, listen } from "../shell/native";
import { useCmdhost } from "../testing/cmdhostSession";

const TOKEN = "integration-token-0123456789abcdefghij";

describe("agent bridge through the command host", () => {
  const door = useCmdhost();
  afterAll(async () => {
    await invoke("agent_bridge_stop").catch(() => undefined);
  });

  it("hands a request to the page and answers the agent with the page's text", async () => {
    const status = await invoke<{ running: boolean; port: number; discoveryPath: string }>("agent_bridge_start", {
      token: TOKEN,
      port: null,
    });
    expect(status.running).toBe(true);
    const discovery = JSON.parse(
      readFileSync(join(door.dataHome, "com.corvanthe.halyx", "bridge", "bridge.json"), "utf8"),
    );
    expect(discovery).toMatchObject({ port: status.port, token: TOKEN, url: `http://127.0.0.1:${status.port}` });

    const stopListening = await listen<{ requestId: string; body: string }>("agent-bridge-request", (event) => {
      void invoke("agent_bridge_respond", {
        requestId: event.payload.requestId,
        response: `{"jsonrpc":"2.0","id":1,"result":${event.payload.body.length}}`,
      });
    });
    const body = '{"jsonrpc":"2.0","id":1,"method":"ping"}';
    const answer = await fetch(`http://127.0.0.1:${status.port}/v1/rpc`, {
      method: "POST",
      headers: { authorization: `Bearer ${TOKEN}`, "content-type": "application/json", "x-halyx-timeout-ms": "10000" },
      body,
    });
    stopListening();
    expect(answer.status).toBe(200);
    expect(answer.headers.get("cache-control")).toBe("no-store");
    expect(await answer.text()).toBe(`{"jsonrpc":"2.0","id":1,"result":${body.length}}`);

    expect(await invoke("agent_bridge_stop")).toEqual({ running: false, port: null, discoveryPath: null });
  });
});
