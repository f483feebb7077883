import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invoke, listen } from "../shell/native";
import { doorBridgeGateway } from "../testing/bridgeMethodsFixture";
import { useCmdhost } from "../testing/cmdhostSession";

const TOKEN = "methods-integration-token-0123456789abcdef";
const EDITOR = "native_65552";

interface RpcAnswer {
  result?: Record<string, unknown>;
  error?: { message: string; data: Record<string, unknown> & { code: string } };
}

describe("agents driving the simulated desktop through the bridge", () => {
  const door = useCmdhost();
  let stopListening: () => void;
  let port = 0;
  let t: ReturnType<typeof doorBridgeGateway>;

  /** One JSON-RPC call as an outside agent makes it: Node's fetch against the loopback bridge. */
  async function rpc(method: string, params: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) {
    const response = await fetch(`http://127.0.0.1:${port}/v1/rpc`, {
      method: "POST",
      headers: { authorization: `Bearer ${TOKEN}`, "content-type": "application/json", "x-halyx-timeout-ms": "60000" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method, params, agent: { name: "itest" }, ...extra }),
    });
    expect(response.status).toBe(200);
    return (await response.json()) as RpcAnswer;
  }

  const simWindow = async (hwnd: number) => (await door.sim.state()).windows.find((w) => w.hwnd === hwnd)!;
  const mailStatus = async () =>
    (await invoke<{ matchedName: string }>("probe_ui_element", { hwnd: 65584, locator: { automationId: "status" } }))
      .matchedName;

  beforeAll(async () => {
    t = doorBridgeGateway({ itest: "act" });
    stopListening = await listen<{ requestId: string; body?: string }>("agent-bridge-request", (event) => {
      void t.gateway
        .handleRaw(event.payload.body ?? "")
        .then((response) =>
          invoke("agent_bridge_respond", { requestId: event.payload.requestId, response }).catch(() => undefined),
        );
    });
    port = (await invoke<{ port: number }>("agent_bridge_start", { token: TOKEN, port: null })).port;
  });
  afterAll(async () => {
    stopListening?.();
    await invoke("agent_bridge_stop").catch(() => undefined);
  });

  it("lists the windows, types into the editor and reads it back", async () => {
    expect((await rpc("windows.list")).result).toMatchObject({ count: 4 });
    expect((await rpc("action.type", { window: EDITOR, text: "hello" })).result).toMatchObject({
      success: true,
      typedChars: 5,
    });
    expect(((await simWindow(65552)).values as Record<string, string>).textArea).toBe("hello");
    expect((await rpc("window.read", { window: "65552" })).result).toMatchObject({ text: "hello", chars: 5 });
  });

  it("takes a screenshot no narrower than the least width", async () => {
    const { result } = await rpc("window.screenshot", { window: EDITOR, maxWidth: 100 });
    const png = Buffer.from(result!.base64 as string, "base64");
    expect(png.subarray(1, 4).toString("latin1")).toBe("PNG");
    expect(png.subarray(12, 16).toString("latin1")).toBe("IHDR");
    const width = png.readUInt32BE(16);
    expect(width).toBeGreaterThan(100);
    expect(width).toBeLessThanOrEqual(200);
  });

  it("clicks Save by its name and lists the dialog it opens, owned by the editor", async () => {
    expect((await rpc("action.click", { window: EDITOR, target: "Save" })).result).toMatchObject({
      success: true,
      element: { resolved: true, matchedName: "Save" },
    });
    const windows = (await rpc("windows.list")).result!.windows as Record<string, unknown>[];
    const dialog = windows.find((w) => w.title === "Save As");
    expect(dialog).toMatchObject({ isDialog: true, ownerId: EDITOR });
    await rpc("action.click", { window: dialog!.id, target: "Cancel" });
  });

  it("asks before a point click that lands on Send behind the editor, and does nothing when denied", async () => {
    await rpc("action.focus", { window: EDITOR });
    const answer = await rpc("action.click", { windowTitle: "Inbox", relX: 50, relY: 20 }, { approvalWaitMs: 0 });
    expect(answer.error?.data.code).toBe("pending_approval");
    expect(answer.error?.message).toContain("click “Send” in Inbox - Mail");
    expect(t.approvals.decide(answer.error!.data.approvalId as string, false)).toBe(true);
    expect(await mailStatus()).toBe("Ready");
  });

  it("sends once the user approves, and the agent collects the result", async () => {
    const answer = await rpc("action.click", { windowTitle: "Inbox", target: "Send" }, { approvalWaitMs: 0 });
    const approvalId = answer.error!.data.approvalId as string;
    expect(answer.error?.message).toContain("click “Send” in Inbox - Mail");
    t.approvals.decide(approvalId, true);
    expect((await rpc("approval.wait", { approvalId })).result).toMatchObject({ success: true });
    expect(await mailStatus()).toBe("Message sent");
  });

  it("cuts a waiting long-poll off when the bridge stops", async () => {
    const waiting = fetch(`http://127.0.0.1:${port}/v1/rpc`, {
      method: "POST",
      headers: { authorization: `Bearer ${TOKEN}`, "content-type": "application/json", "x-halyx-timeout-ms": "90000" },
      body: JSON.stringify({
        id: 2,
        method: "events.poll",
        params: { since: 1e9, timeoutMs: 60000 },
        agent: { name: "itest" },
      }),
    });
    await new Promise((resolve) => setTimeout(resolve, 300));
    t.gateway.revokeAll();
    await invoke("agent_bridge_stop");
    const response = await waiting;
    expect(response.status).toBe(503);
    expect(await response.text()).toContain("connection_revoked");
  });
});
