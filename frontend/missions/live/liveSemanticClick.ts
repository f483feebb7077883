// A click the model described but did not place: the element of that name through UI
// Automation first (a real control beats a mark the user drew), then the newest annotation on the
// window whose comment matches the description.

import { nativeHandleOf } from "../../desktop/nativeWindowId";
import type { LiveHost } from "./liveHost";
import type { LiveAnnotation } from "./liveTypes";

export interface ResolvedClick {
  screenX: number;
  screenY: number;
  via: string;
  description: string;
  anchor?: Record<string, unknown>;
}

const nonEmpty = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value.trim() : "");

export function clickDescription(params: Record<string, unknown>): string {
  return nonEmpty(params.description) || nonEmpty(params.element) || nonEmpty(params.target);
}

const numeric = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function hasClickCoordinates(params: Record<string, unknown>): boolean {
  return (
    (numeric(params.screenX) && numeric(params.screenY)) ||
    (numeric(params.relX) && numeric(params.relY)) ||
    (numeric(params.x) && numeric(params.y))
  );
}

async function throughAutomation(host: LiveHost, windowId: string, text: string): Promise<ResolvedClick | null> {
  const hwnd = nativeHandleOf(windowId);
  if (hwnd === null) return null;
  for (const query of [{ name: text }, { name: text, controlType: "button" }]) {
    try {
      const match = await host.deps.desktop.resolveElementAnchor(hwnd, query);
      if (match && numeric(match.screenX) && numeric(match.screenY))
        return {
          screenX: Math.round(match.screenX),
          screenY: Math.round(match.screenY),
          via: `UIA element (${match.method || "match"})`,
          description: text,
          anchor: query,
        };
    } catch {
      // A failed probe is a miss; the annotations may still know the place.
    }
  }
  return null;
}

/** The screen point of an annotation within the window's bounds; a rect with a width gives its centre. */
export function annotationPoint(
  annotation: LiveAnnotation,
  bounds: { x: number; y: number; width: number; height: number },
): { screenX: number; screenY: number } {
  const isRect = annotation.kind === "rect" && numeric(annotation.relW) && annotation.relW > 0;
  const relX = isRect ? annotation.relX + (annotation.relW ?? 0) / 2 : annotation.relX;
  const relY = isRect ? annotation.relY + (annotation.relH ?? 0) / 2 : annotation.relY;
  return { screenX: Math.round(bounds.x + relX * bounds.width), screenY: Math.round(bounds.y + relY * bounds.height) };
}

function throughAnnotation(host: LiveHost, windowId: string, text: string): ResolvedClick | null {
  const bounds = host.windowDetails(windowId)?.bounds;
  if (!bounds) return null;
  const wanted = text.trim().toLowerCase();
  const found = [...host.session().annotations].reverse().find((a) => {
    if (a.windowId !== windowId || !numeric(a.relX) || !numeric(a.relY)) return false;
    const comment = a.comment.trim().toLowerCase();
    return comment !== "" && (comment.includes(wanted) || wanted.includes(comment));
  });
  if (!found) return null;
  return { ...annotationPoint(found, bounds), via: `annotation ${JSON.stringify(found.comment)}`, description: text };
}

export async function resolveSemanticClick(
  host: LiveHost,
  windowId: string,
  params: Record<string, unknown>,
): Promise<ResolvedClick | null> {
  const text = clickDescription(params);
  if (text === "") return null;
  return (await throughAutomation(host, windowId, text)) ?? throughAnnotation(host, windowId, text);
}
