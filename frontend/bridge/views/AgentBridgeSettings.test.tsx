// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { DEFAULT_SETTINGS } from "../../settings/settingsRecord";
import { agentSession, fakeBridgeHost, fakeBridgeSettings } from "../../testing/bridgeFixtures";
import type { AgentBridgeHostState } from "../agentBridgeHost";
import { AgentBridgeSettings } from "./AgentBridgeSettings";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const NOW = 1_000_000;

function renderTab(
  state: Partial<AgentBridgeHostState> = {},
  section: Partial<typeof DEFAULT_SETTINGS.agentBridge> = {},
) {
  const host = fakeBridgeHost(state);
  const settings = fakeBridgeSettings({ ...DEFAULT_SETTINGS.agentBridge, grants: {}, ...section });
  const copyText = vi.fn(async (_text: string) => {});
  render(
    <AgentBridgeSettings host={host} settings={settings} now={() => NOW} timers={browserTimers} copyText={copyText} />,
  );
  return { host, settings, copyText };
}

describe("the switch and its status", () => {
  it("outside the desktop shell shows the notice and disables the switch", () => {
    renderTab({ supported: false, running: false, port: null });
    screen.getByText("The Agent Bridge runs in the Halyx desktop app. It cannot be enabled in a browser session.");
    expect((screen.getByRole("switch", { name: "Enable Agent Bridge" }) as HTMLInputElement).disabled).toBe(true);
  });

  it.each<[string, Partial<AgentBridgeHostState>, boolean]>([
    ["Listening on 127.0.0.1:4100", { running: true, port: 4100 }, true],
    ["Starting…", { running: false, port: null }, true],
    ["Off — agents cannot connect.", { running: false, port: null }, false],
  ])("shows %s", (line, state, enabled) => {
    renderTab(state, { enabled });
    expect(screen.getByTestId("bridge-listener").textContent).toBe(line);
    expect(screen.queryByRole("button", { name: "Regenerate token" }) !== null).toBe(enabled);
    expect(screen.queryByRole("button", { name: "Disconnect all & disable" }) !== null).toBe(enabled);
  });

  it("shows the host's error and the discovery file, and switches through the host", () => {
    const { host } = renderTab({ error: "Port 4100 is already in use" }, { enabled: false });
    screen.getByText("Port 4100 is already in use");
    screen.getByText("Discovery file: /data/bridge/bridge.json");
    fireEvent.click(screen.getByRole("switch", { name: "Enable Agent Bridge" }));
    expect(host.setEnabled).toHaveBeenCalledWith(true);
  });
});

describe("connecting an agent", () => {
  it("offers the client configuration and ticks for 1.5 s after copying it", async () => {
    vi.useFakeTimers();
    const { copyText } = renderTab();
    const config = JSON.parse(screen.getByTestId("mcp-config").textContent ?? "");
    expect(config).toEqual({ mcpServers: { halyx: { command: "halyx", args: ["mcp"] } } });
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Copy MCP config" })));
    expect(copyText).toHaveBeenCalledWith(screen.getByTestId("mcp-config").textContent);
    screen.getByRole("button", { name: "✓ Copied" });
    act(() => void vi.advanceTimersByTime(1499));
    screen.getByRole("button", { name: "✓ Copied" });
    act(() => void vi.advanceTimersByTime(1));
    screen.getByRole("button", { name: "Copy MCP config" });
  });
});

describe("the stored choices", () => {
  it.each<[string, string, string, number]>([
    ["Approval timeout (seconds)", "5", "approvalTimeoutSec", 10],
    ["Approval timeout (seconds)", "0", "approvalTimeoutSec", 120],
    ["Approval timeout (seconds)", "", "approvalTimeoutSec", 120],
    ["Approval timeout (seconds)", "5000", "approvalTimeoutSec", 900],
    ["Plan compiles per agent per day", "", "maxCompilesPerDay", 0],
    ["Plan compiles per agent per day", "900", "maxCompilesPerDay", 500],
    ["Fixed port (0 = pick a free one)", "70000", "port", 65535],
    ["Fixed port (0 = pick a free one)", "4100.7", "port", 4100],
    ["Fixed port (0 = pick a free one)", "-3", "port", 0],
  ])("%s typed as %j is stored as the bound value, on blur only", (label, typed, key, stored) => {
    const { settings } = renderTab({}, { port: 1234, maxCompilesPerDay: 20, approvalTimeoutSec: 60 });
    const field = screen.getByLabelText(label) as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    expect(settings.updateSettings).not.toHaveBeenCalled();
    fireEvent.blur(field);
    expect(settings.updateSettings).toHaveBeenCalledWith({ agentBridge: { [key]: stored } });
    expect(field.value).toBe(String(stored));
  });

  it("commits a number on Enter, and writes tier, pinned categories and concurrency at once", () => {
    const { settings } = renderTab();
    const port = screen.getByLabelText("Fixed port (0 = pick a free one)");
    fireEvent.change(port, { target: { value: "4200" } });
    fireEvent.keyDown(port, { key: "Enter" });
    expect(settings.section.port).toBe(4200);

    fireEvent.click(screen.getByRole("radio", { name: /Click, type, run skills and plans/ }));
    expect(settings.section.defaultTier).toBe("act");
    const pinned = within(screen.getByRole("region", { name: "Always ask me, even for autonomous agents" }));
    fireEvent.click(pinned.getByRole("checkbox", { name: "Send" }));
    fireEvent.click(pinned.getByRole("checkbox", { name: "Payment" }));
    expect(settings.section.pinnedCategories).toEqual(["auth", "delete", "destructive_shell", "send"]);
    fireEvent.click(screen.getByRole("checkbox", { name: /Allow agent clicks\/typing while a mission runs/ }));
    expect(settings.section.allowConcurrentActions).toBe(true);
  });
});

describe("the agents", () => {
  it("says no agent has connected when there is no session and no grant", () => {
    renderTab();
    screen.getByText("No agent has connected yet.");
    screen.getByText("Names are not verified: any program that can read bridge.json may use any name.");
  });

  it("lists sessions with their counters and granted names not seen, each with a tier selector", () => {
    const scout = agentSession("Scout", NOW, 90_000, { version: "2.1" });
    Object.assign(scout.counters, { calls: 12, runsStarted: 2, approved: 3, denied: 1, expired: 0, autoApproved: 4 });
    const { host } = renderTab(
      { sessions: [scout, agentSession("Quick", NOW, 5_000), agentSession("Old", NOW, 2 * 3_600_000)] },
      { grants: { scout: "act", "night-bot": "autonomous" } },
    );
    const agents = within(screen.getByRole("region", { name: "Agents" }));
    expect(screen.queryByText("No agent has connected yet.")).toBeNull();
    agents.getByText("Scout v2.1");
    agents.getByText("seen 1m ago · 12 calls · 2 runs · approvals 3✓ 1✗ 0⏱ · auto 4");
    agents.getByText(/^seen 5s ago/);
    agents.getByText(/^seen 2h ago/);
    agents.getByText("(not connected this session)");
    const selects = agents.getAllByTitle("Tier granted to this agent name") as HTMLSelectElement[];
    expect(selects.map((s) => s.value)).toEqual(["act", "", "", "autonomous"]);
    expect(selects[1].options[0].textContent).toBe("default (observe)");
    fireEvent.change(selects[0], { target: { value: "" } });
    expect(host.setAgentTier).toHaveBeenCalledWith("Scout", null);
    fireEvent.change(selects[3], { target: { value: "observe" } });
    expect(host.setAgentTier).toHaveBeenCalledWith("night-bot", "observe");
  });

  it("shows failures in the activity with their code, agent texts as text", () => {
    renderTab({
      activity: [
        {
          ts: NOW,
          agentName: "<b>Scout</b>",
          method: "action.click",
          summary: "click “Send” Inbox",
          ok: false,
          code: "approval_denied",
        },
        { ts: NOW - 1000, agentName: "Scout", method: "state.get", summary: "state.get", ok: true },
      ],
    });
    const rows = within(screen.getByRole("region", { name: "Recent agent activity" })).getAllByRole("listitem");
    expect(rows[0].textContent).toMatch(/<b>Scout<\/b> click “Send” Inbox → approval_denied$/);
    expect(rows[0].className).toContain("text-red-400");
    expect(rows[1].textContent).not.toContain("→");
  });
});
