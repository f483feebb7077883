import { describe, expect, it } from "vitest";
import { AGENT_BRIDGE_METHODS, capabilityList } from "./agentBridgeMethods";
import { tierRank } from "./agentSessions";

describe("the bridge's method table", () => {
  it("has the 33 methods in order, with unique names and tools", () => {
    const methods = AGENT_BRIDGE_METHODS.map((m) => m.method);
    expect(methods).toHaveLength(33);
    expect(methods.slice(0, 3)).toEqual(["hello", "capabilities", "state.get"]);
    expect(methods.at(-1)).toBe("run.control");
    expect(new Set(methods).size).toBe(33);
    const tools = AGENT_BRIDGE_METHODS.flatMap((m) => (m.mcpTool ? [m.mcpTool] : []));
    expect(new Set(tools).size).toBe(tools.length);
    expect(AGENT_BRIDGE_METHODS.filter((m) => m.mcpTool === null).map((m) => m.method)).toEqual([
      "hello",
      "capabilities",
    ]);
  });

  it.each([
    ["observe", 19],
    ["act", 33],
    ["autonomous", 33],
  ] as const)("lets %s call %i of them, and never sends the long-running flag", (tier, allowed) => {
    const list = capabilityList(tier, tierRank);
    expect(list.filter((entry) => entry.allowed)).toHaveLength(allowed);
    expect(list.every((entry) => !("longRunning" in entry))).toBe(true);
  });

  it("describes the window parameters and the required members", () => {
    const click = AGENT_BRIDGE_METHODS.find((m) => m.method === "action.click")!;
    const properties = click.params.properties as Record<string, { description?: string }>;
    expect(properties.window.description).toBe(
      "Target window id from desktop_windows (`native_<hwnd>`) or a bare hwnd number. Prefer this once you know it.",
    );
    expect(click.longRunning).toBe(true);
    expect(AGENT_BRIDGE_METHODS.find((m) => m.method === "action.type")!.params.required).toEqual(["text"]);
    expect(AGENT_BRIDGE_METHODS.find((m) => m.method === "action.keys")!.description).toBe(
      'Press a key or chord in a window, e.g. ["ctrl","s"], ["enter"], ["alt","tab"], ["ctrl","shift","n"]. Send/delete chords (Ctrl+Enter, Alt+S, Shift+Delete) require human approval.',
    );
  });
});
