// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { agentSession, fakeBridgeHost } from "../../testing/bridgeFixtures";
import type { AgentBridgeHostState } from "../agentBridgeHost";
import { AgentBridgeChip } from "./AgentBridgeChip";

afterEach(cleanup);

const NOW = 10_000_000;

function renderChip(state: Partial<AgentBridgeHostState>) {
  const host = fakeBridgeHost(state);
  const openSettings = vi.fn();
  render(
    <div>
      <span>outside</span>
      <AgentBridgeChip host={host} now={() => NOW} openSettings={openSettings} />
    </div>,
  );
  return { host, openSettings };
}

const active = [agentSession("Scout", NOW, 60_000, { tier: "act" }), agentSession("Night", NOW, 4 * 60_000)];
const gone = agentSession("Old", NOW, 6 * 60_000);

describe("the header chip", () => {
  it.each<[string, Partial<AgentBridgeHostState>, string, string, string]>([
    ["running", { running: true, sessions: [...active, gone] }, "emerald", "Agent Bridge on — 2 active agent(s)", "2"],
    ["not running", { running: false, port: null }, "amber", "Agent Bridge enabled but not running", "0"],
    [
      "waiting",
      { running: true, sessions: active, pendingApprovals: 1 },
      "emerald",
      "Agent Bridge on — 2 active agent(s)",
      "!",
    ],
  ])("%s: colour, title and badge", (_case, state, colour, title, badge) => {
    renderChip(state);
    const chip = screen.getByTitle(title);
    expect(chip.className).toContain(colour);
    expect(chip.textContent?.trim()).toBe(`Agents${badge}`);
  });

  it("pops over the address, the active agents with their tiers, Settings and Disconnect all", () => {
    const { host, openSettings } = renderChip({ running: true, sessions: [...active, gone] });
    fireEvent.click(screen.getByTitle("Agent Bridge on — 2 active agent(s)"));
    const pop = screen.getByRole("dialog", { name: "Agent Bridge" });
    expect(pop.textContent).toContain("127.0.0.1:4100");
    expect(pop.textContent).toContain("Scoutact");
    expect(pop.textContent).toContain("Nightobserve");
    expect(pop.textContent).not.toContain("Old");
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(openSettings).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(screen.getByTitle("Agent Bridge on — 2 active agent(s)"));
    const disconnect = screen.getByRole("button", { name: "Disconnect all" });
    expect(disconnect.title).toBe("Stop agent runs, deny pending approvals, revoke the token and turn the bridge off");
    fireEvent.click(disconnect);
    expect(host.killSwitch).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Partial<AgentBridgeHostState>]>([
    ["Port 4100 is already in use", { running: false, port: null, error: "Port 4100 is already in use" }],
    ["Starting…", { running: false, port: null }],
  ])("shows %s in place of the address, and closes on a click outside", (line, state) => {
    renderChip(state);
    fireEvent.click(screen.getByTitle("Agent Bridge enabled but not running"));
    const pop = screen.getByRole("dialog", { name: "Agent Bridge" });
    expect(pop.textContent).toContain(line);
    expect(pop.textContent).toContain("No agent active in the last 5 minutes.");
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
