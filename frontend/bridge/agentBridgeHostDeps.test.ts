import { describe, expect, it, vi } from "vitest";
import { bridgeWorkspaces } from "./agentBridgeHostDeps";

describe("the bridge's workspaces", () => {
  it("brief each workspace with its page count and first page, and refuse an unknown id", async () => {
    const source = {
      list: () => [{ environmentId: "env_1", name: "Research", state: "stopped", tier: "browser" }],
      getSurfaces: () => [{ title: "Start page" }, { title: "" }],
      ensureStarted: vi.fn(async () => ({})),
    };
    const workspaces = bridgeWorkspaces(source);
    expect(workspaces.list()).toEqual([
      { id: "env_1", name: "Research", state: "stopped", tier: "browser", pages: 2, primary: "Start page" },
    ]);
    await expect(workspaces.ensureStarted("env_9")).rejects.toThrow("No Private Workspace env_9.");
    expect(source.ensureStarted).not.toHaveBeenCalled();
  });
});
