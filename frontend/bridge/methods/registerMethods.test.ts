import { describe, expect, it } from "vitest";
import { AGENT_BRIDGE_METHODS } from "../agentBridgeMethods";
import { agentBridgeMethods } from "./registerMethods";
import { methodsKit } from "../../testing/bridgeMethodsKit";

describe("registering the bridge's methods", () => {
  it("gives every row of the table exactly one handler, at the row's tier", () => {
    const kit = methodsKit();
    const handlers = agentBridgeMethods(kit.gateway, kit.deps);
    expect(handlers.map((h) => [h.method, h.tier]).sort()).toEqual(
      AGENT_BRIDGE_METHODS.map((m) => [m.method, m.tier]).sort(),
    );
  });
});
