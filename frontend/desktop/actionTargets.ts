// What an action is about to hit, read just before it runs: the element under the point a click
// resolves to (resolved as the click itself resolves it), and the control holding the keyboard
// focus of a window. Each raises the window first, so no other window covers what is read.

import type { Params } from "./actionParams";
import type { DesktopDoor } from "./desktopDoor";
import type { ElementLocator } from "./elementLocator";
import type { WindowRegistry } from "./windowRegistry";

export interface ActionTargetDeps {
  door: Pick<DesktopDoor, "invoke">;
  windows: Pick<WindowRegistry, "find" | "handleOf" | "focus">;
  locator: Pick<ElementLocator, "clickPoint" | "captureElementAt">;
}

/** The element's identity as the consequence classifier reads it. */
export interface TargetIdentity {
  name?: string;
  automationId?: string;
  controlType?: string;
}

export interface ClickTarget {
  point: { x: number; y: number };
  /** Null when nothing could be read at the point. */
  element: TargetIdentity | null;
}

const textOf = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

export function identityOf(value: unknown): TargetIdentity | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  return {
    name: textOf(record.name),
    automationId: textOf(record.automationId),
    controlType: textOf(record.controlType),
  };
}

/** The point a click with these params would press and the element there; null when it resolves to none. */
export async function elementUnderClick(
  deps: ActionTargetDeps,
  windowId: string,
  params: Params,
): Promise<ClickTarget | null> {
  const window = deps.windows.find(windowId);
  const hwnd = deps.windows.handleOf(windowId);
  if (!window || hwnd === null) return null;
  const found = await deps.locator.clickPoint(window, hwnd, params);
  if ("error" in found) return null;
  return { point: found.point, element: await elementAtPoint(deps, windowId, found.point) };
}

/** The element at a screen point once the window is in front; null when nothing can be read there. */
export async function elementAtPoint(
  deps: Pick<ActionTargetDeps, "windows" | "locator">,
  windowId: string,
  point: { x: number; y: number },
): Promise<TargetIdentity | null> {
  await deps.windows.focus(windowId).catch(() => undefined);
  return identityOf(await deps.locator.captureElementAt(point.x, point.y));
}

/** The control that holds the keyboard focus once the window is in front; null when it cannot be read. */
export async function focusedElement(
  deps: Pick<ActionTargetDeps, "door" | "windows">,
  windowId: string,
): Promise<TargetIdentity | null> {
  const hwnd = deps.windows.handleOf(windowId);
  if (hwnd === null) return null;
  await deps.windows.focus(windowId).catch(() => undefined);
  try {
    const state = await deps.door.invoke<{ focused?: { identity?: unknown } | null } | null>("uia_post_state", {
      hwnd,
    });
    return identityOf(state?.focused?.identity);
  } catch {
    return null;
  }
}
