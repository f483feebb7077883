// What the desktop methods share: required texts, the guards, the window a call names, and running
// one desktop action with the answer agents get.

import type { AgentGateway } from "../agentGateway";
import { AgentGatewayError, type JsonObject } from "../gatewayErrors";
import { idleGuard, nativeGuard } from "../gatewayGuards";
import { brief, resolveWindow } from "../windowResolution";
import type { AgentBridgeMethodDeps, BridgeWindow } from "./methodDeps";
import { type Actor, OWN_WINDOW_REFUSAL } from "../../desktop/dispatchGate";
import { isOwnWindow } from "../../desktop/ownWindow";

/** The parameter as a trimmed text, or "" when it is none. */
export function textParam(params: JsonObject, name: string): string {
  const value = params[name];
  return typeof value === "string" ? value.trim() : "";
}

export function requireText(params: JsonObject, name: string): string {
  const value = textParam(params, name);
  if (!value) throw new AgentGatewayError("invalid_params", `${name} is required`);
  return value;
}

export function hasWindowParams(params: JsonObject): boolean {
  return ["window", "windowId", "hwnd", "windowTitle"].some(
    (name) => (typeof params[name] === "string" && (params[name] as string).trim()) || typeof params[name] === "number",
  );
}

export interface DesktopKit {
  gateway: AgentGateway;
  deps: AgentBridgeMethodDeps;
  native(): void;
  /** The native and idle guards, as direct actions need them. */
  nativeIdle(): void;
  window(params: JsonObject): Promise<BridgeWindow>;
  /**
   * The window an input of the call goes to; the application's own window (or a dialog it owns)
   * is refused here, before anything is read there, raised or asked about.
   */
  inputWindow(params: JsonObject): Promise<BridgeWindow>;
  handleOf(window: BridgeWindow): number;
  /** One action for the agent; `actor` is the agent with the gate its inputs run past. */
  act(action: string, params: JsonObject, window: BridgeWindow | null, actor: Actor): Promise<JsonObject>;
}

export function desktopKit(gateway: AgentGateway, deps: AgentBridgeMethodDeps): DesktopKit {
  const native = () => nativeGuard(gateway.deps.nativeAvailable(), gateway.deps.platform);
  return {
    gateway,
    deps,
    native,
    nativeIdle: () => {
      native();
      idleGuard(deps.engine.getState(), gateway.deps.settings().allowConcurrentActions);
    },
    window: async (params) => resolveWindow(params, await deps.desktop.listWindows()),
    inputWindow: async (params) => {
      const windows = await deps.desktop.listWindows();
      const window = resolveWindow(params, windows);
      const ownerOf = (w: BridgeWindow) => (w.ownerId ? windows.find((o) => o.id === w.ownerId) : undefined);
      if (isOwnWindow(window, (w) => w.process, ownerOf))
        throw new AgentGatewayError("action_failed", OWN_WINDOW_REFUSAL, {
          failureReason: "policy",
          window: brief(window),
        });
      return window;
    },
    handleOf: (window) => {
      if (window.hwnd === null)
        throw new AgentGatewayError("window_not_found", `Window ${window.id} has no native handle.`, {
          window: window.id,
        });
      return window.hwnd;
    },
    act: async (action, params, window, actor) => {
      const result = await deps.desktop.executeAction(action, params, actor);
      const windowPart = window ? { window: brief(window) } : {};
      if (!result.success)
        throw new AgentGatewayError("action_failed", result.message || `${action} failed`, {
          failureReason: result.failureReason ?? "execution",
          ...windowPart,
        });
      return {
        success: true,
        message: result.message ?? "",
        ...windowPart,
        ...(result.meta ? { meta: result.meta } : {}),
      };
    },
  };
}

export function sleep(gateway: AgentGateway, ms: number): Promise<void> {
  return new Promise((resolve) => gateway.deps.timers.setTimeout(resolve, ms));
}
