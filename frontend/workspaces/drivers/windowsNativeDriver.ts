// The native-window driver: a workspace step that must take over the workspace browser's real
// window goes through the desktop service on that window, and on no other. It is never chosen by
// tier; the execution router picks it for foreground steps.

import type { Actor } from "../../desktop/dispatchGate";
import type { ActionResult } from "../../desktop/nativeActions";
import type {
  DriverCapabilities,
  EnvironmentDriver,
  EnvironmentInspection,
  HostProbe,
  RuntimeSession,
  WorkspaceSurface,
} from "../environmentDrivers";
import type { EnvironmentRecord } from "../environmentRecord";
import type { DriverActionResult } from "./browserDriverRuntime";
import { COMMAND_ACTIONS } from "../../plan/actionVocabulary";

export const NATIVE_DRIVER_ID = "windows-native";
export const NATIVE_INPUT_WINDOWS_ONLY = "Native input is only implemented in the Windows desktop app.";
export const NO_NATIVE_WINDOW =
  "environment_surface_missing: no native window is associated with this workspace surface for a foreground step.";
export const NATIVE_RUNS_NO_COMMANDS =
  "driver_action_unsupported: windows-native runs no commands for a workspace step.";

/** Commands never run for a workspace: a step in a workspace must not reach the host's shell. */

export const NATIVE_SUPPORTED_ACTIONS: ReadonlySet<string> = new Set([
  "click",
  "type",
  "keys",
  "scroll",
  "navigate",
  "wait",
  "wait_for",
  "focus",
  "move",
  ...COMMAND_ACTIONS,
]);

/** The desktop service as this driver uses it. */
export interface NativeDriverDesktop {
  hasHostSession(windowId: string): boolean;
  refreshNativeWindows(): Promise<unknown>;
  ensureSessionForWindowId(windowId: string): Promise<void>;
  stopSession(windowId: string): unknown;
  executeAction(action: string, params: Record<string, unknown>, actor: Actor): Promise<ActionResult>;
}

export interface NativeDriverDeps {
  isShell(): boolean;
  isWindows(): boolean;
  now(): number;
  /** Read at each use: the desktop service is built after the drivers. */
  readonly desktop: NativeDriverDesktop;
}

export class WindowsNativeDriver implements EnvironmentDriver {
  readonly id = NATIVE_DRIVER_ID;
  readonly tier = "desktop" as const;
  readonly supportedActions = NATIVE_SUPPORTED_ACTIONS;

  constructor(private readonly deps: NativeDriverDeps) {}

  private capabilities(): DriverCapabilities {
    return {
      driverId: this.id,
      tier: this.tier,
      profileIsolation: "unsupported",
      downloadRedirect: "unsupported",
      networkPolicy: "unsupported",
      resourceLimits: "unsupported",
      backgroundInput: "unsupported",
      programmaticCapture: "unsupported",
      // Commands are refused for workspace steps (see `execute`), so none is offered.
      shellExecution: "denied",
    };
  }

  async probeHost(): Promise<HostProbe> {
    const available = this.deps.isShell() && this.deps.isWindows();
    return {
      available,
      ...(available ? {} : { reason: NATIVE_INPUT_WINDOWS_ONLY }),
      capabilities: this.capabilities(),
      probedAt: this.deps.now(),
    };
  }

  async create(): Promise<void> {}
  async stop(): Promise<void> {}
  async reset(): Promise<void> {}
  async delete(): Promise<void> {}

  async start(record: EnvironmentRecord): Promise<RuntimeSession> {
    return { environmentId: record.environmentId, driverId: this.id, startedAt: this.deps.now(), surfaces: [] };
  }

  async inspect(): Promise<EnvironmentInspection> {
    return { state: "ready", surfaces: [] };
  }

  async execute(
    surface: WorkspaceSurface,
    action: string,
    params: Record<string, unknown>,
    actor: Actor,
  ): Promise<DriverActionResult> {
    const fail = (message: string, failureReason: DriverActionResult["failureReason"]): DriverActionResult => ({
      success: false,
      message,
      failureReason,
      timestamp: this.deps.now(),
    });
    if (COMMAND_ACTIONS.has(action)) return fail(NATIVE_RUNS_NO_COMMANDS, "policy");
    const windowId = surface.nativeWindowId;
    if (!windowId) return fail(NO_NATIVE_WINDOW, "resolution");
    const desktop = this.deps.desktop;
    // The desktop service acts only on windows with a session, and otherwise falls back to
    // another window: a session of our own for the action keeps it on this one.
    let started = false;
    if (!desktop.hasHostSession(windowId)) {
      await desktop.refreshNativeWindows().catch(() => undefined);
      await desktop.ensureSessionForWindowId(windowId);
      started = desktop.hasHostSession(windowId);
      if (!started) return fail(NO_NATIVE_WINDOW, "resolution");
    }
    try {
      const result = await desktop.executeAction(action, { ...params, windowId }, actor);
      return {
        success: result.success,
        message: result.message ?? "",
        ...(result.success ? {} : { failureReason: result.failureReason ?? "execution" }),
        timestamp: result.timestamp,
        ...(result.meta ? { meta: result.meta } : {}),
      };
    } finally {
      if (started) desktop.stopSession(windowId);
    }
  }
}
