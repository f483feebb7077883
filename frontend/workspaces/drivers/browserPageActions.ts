// The plan actions a workspace page performs over DevTools: navigate, focus, click, type, keys and
// scroll, each answering the driver's result texts. Input goes to the page, never to the screen.

import { navigationUrl } from "../../desktop/actionParams";
import { chordParts, type DispatchGate, type GatedInput } from "../../desktop/dispatchGate";
import { gatedInput } from "../../desktop/gatedInput";
import type { InputLock } from "../../desktop/inputLock";
import { type Key, isActivation, isModifier, keyLabel, readChord, trimKeyText } from "../../plan/keyTokens";
import type { ElementLocator } from "../cdpElementScript";
import type { CdpPageSession } from "../cdpPageSession";
import type { DriverActionResult } from "./browserDriverRuntime";
import { pageElementAt, pageFocusedElement } from "./pageTargets";

export const DEFAULT_SCROLL_PX = 600;
export const CLICK_SETTLE_MS = 80;
export const FOCUS_SETTLE_MS = 60;
const DEFAULT_VIEWPORT = { width: 1280, height: 800 };

type Params = Record<string, unknown>;
export type ActionOutcome = Omit<DriverActionResult, "timestamp">;

export const ok = (message: string, meta?: DriverActionResult["meta"]): ActionOutcome =>
  meta ? { success: true, message, meta } : { success: true, message };
export const failed = (message: string, failureReason: DriverActionResult["failureReason"] = "execution") => ({
  success: false,
  message,
  failureReason,
});

const textOf = (value: unknown): string | undefined =>
  typeof value === "string" && value.trim() !== "" ? value : undefined;

function numberOf(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value === "string" && value.trim() !== "") {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

/** A selector, else the wording of the element a step names. */
export function locatorOf(params: Params): { locator: ElementLocator; label: string } | null {
  const selector = typeof params.selector === "string" ? params.selector.trim() : "";
  if (selector) return { locator: { selector }, label: selector };
  for (const key of ["target", "description", "label", "element"]) {
    const text = textOf(params[key]);
    if (text) return { locator: { text: text.trim() }, label: text.trim() };
  }
  return null;
}

async function viewport(session: CdpPageSession): Promise<{ width: number; height: number }> {
  const size = await session.evaluate<{ w?: unknown; h?: unknown }>(
    "({ w: window.innerWidth, h: window.innerHeight })",
  );
  const width = typeof size?.w === "number" && size.w > 0 ? size.w : DEFAULT_VIEWPORT.width;
  const height = typeof size?.h === "number" && size.h > 0 ? size.h : DEFAULT_VIEWPORT.height;
  return { width, height };
}

export type ClickPoint =
  { x: number; y: number; element?: { method: "css_selector" | "dom_text"; matched: string } } | { error: string };

/** Where a click lands, in viewport coordinates. */
export async function resolveClickPoint(session: CdpPageSession, params: Params): Promise<ClickPoint> {
  const pair = (a: string, b: string) => {
    const [x, y] = [numberOf(params[a]), numberOf(params[b])];
    return x !== undefined && y !== undefined ? { x, y } : null;
  };
  const viewportPoint = pair("relX", "relY") ?? pair("x", "y");
  if (viewportPoint) {
    if (params.normalizedRel !== true) return viewportPoint;
    const size = await viewport(session);
    return { x: viewportPoint.x * size.width, y: viewportPoint.y * size.height };
  }
  const screen = pair("screenX", "screenY");
  if (screen) {
    const win = await session.evaluate<Record<string, unknown>>(
      "({ sx: window.screenX, sy: window.screenY, ow: window.outerWidth, iw: window.innerWidth, oh: window.outerHeight, ih: window.innerHeight })",
    );
    const n = (key: string) => (typeof win?.[key] === "number" ? (win[key] as number) : 0);
    const originX = n("sx") + (n("ow") - n("iw")) / 2;
    const originY = n("sy") + (n("oh") - n("ih"));
    return { x: screen.x - originX, y: screen.y - originY };
  }
  const found = locatorOf(params);
  if (found) {
    const element = await session.findElement(found.locator);
    if (!element) return { error: `click: "${found.label}" was not found on the page (DOM text/selector search)` };
    const method = found.locator.selector ? "css_selector" : "dom_text";
    return { x: element.cx, y: element.cy, element: { method, matched: element.matched } };
  }
  const size = await viewport(session);
  return { x: size.width / 2, y: size.height / 2 };
}

export interface PageActionContext {
  session: CdpPageSession;
  sleep(ms: number): Promise<void>;
  /** Judges each input that can press something on the page (someone else's run); none for the user's. */
  gate?: DispatchGate;
  /** The page's surface id, as the gate names the window. */
  surfaceId?: string;
  /** The page's inputs, one at a time: a judged input and its press are one unit under it. */
  lock: InputLock;
}

/**
 * One press for whoever acts: the user's in turn with the page's other inputs; someone else's as
 * one unit with its judgement (see `gatedInput`). Answers the refusal, or whether the press went out.
 */
async function pressed(
  context: PageActionContext,
  read: () => Promise<GatedInput>,
  press: () => Promise<boolean>,
): Promise<ActionOutcome | boolean> {
  let went = false;
  const run = async () => {
    went = await press();
  };
  if (!context.gate) {
    await context.lock.run(run);
    return went;
  }
  const refused = await gatedInput(context.lock, context.gate, read, run);
  return refused === null ? went : failed(refused, "policy");
}

const clickTarget = (context: PageActionContext, x: number, y: number) => async (): Promise<GatedInput> => ({
  kind: "click",
  windowId: context.surfaceId ?? "",
  point: { x, y },
  element: await pageElementAt(context.session, x, y),
});

/** An activation key (or a typed line break, as Enter) judged by what it presses where the focus is. */
const focusTarget = (context: PageActionContext, via: "keys" | "text", key: Key) => async (): Promise<GatedInput> => ({
  kind: "activation",
  windowId: context.surfaceId ?? "",
  via,
  key: keyLabel(key),
  focused: await pageFocusedElement(context.session, key),
});

async function navigate({ session }: PageActionContext, params: Params): Promise<ActionOutcome> {
  const url = navigationUrl(params);
  if (!url) return failed("navigate: missing url");
  return (await session.navigate(url))
    ? ok(`navigated to ${url} (load event fired)`)
    : failed(`navigate to ${url} did not report load within the timeout`, "verification");
}

async function focus({ session }: PageActionContext, params: Params): Promise<ActionOutcome> {
  const found = locatorOf(params);
  if (!found) return ok("focus: workspace page needs no OS focus (CDP delivers input directly)");
  return (await session.focusElement(found.locator))
    ? ok(`focused "${found.label}"`)
    : failed(`focus: "${found.label}" not found on the page`, "resolution");
}

async function click(context: PageActionContext, params: Params): Promise<ActionOutcome> {
  const { session, sleep } = context;
  const point = await resolveClickPoint(session, params);
  if ("error" in point) return failed(point.error, "resolution");
  const button = params.button === "right" || params.button === "middle" ? params.button : "left";
  const count = numberOf(params.clickCount);
  const clickCount = count !== undefined && count > 1 ? Math.min(3, Math.floor(count)) : 1;
  const [x, y] = [Math.round(point.x), Math.round(point.y)];
  const outcome = await pressed(context, clickTarget(context, x, y), () => session.clickAt(x, y, button, clickCount));
  if (typeof outcome !== "boolean") return outcome;
  if (!outcome) return failed("click: Input.dispatchMouseEvent failed");
  await sleep(CLICK_SETTLE_MS);
  if (point.element)
    return ok(`click ${point.element.method} "${point.element.matched}" (${x},${y})`, {
      elementResolved: true,
      elementMethod: point.element.method,
    });
  return ok(`click at (${x},${y})`);
}

/** Characters some layer turns into a line break or an activation when typed. */
const LINE_BREAK = /[\n\r\v\f\u0085\u2028\u2029]/;
const ENTER: Key = { kind: "named", name: "enter" };

async function type(context: PageActionContext, params: Params): Promise<ActionOutcome> {
  const { session, sleep } = context;
  const text = ["text", "content", "prompt", "message"]
    .map((key) => params[key])
    .find((value): value is string => typeof value === "string" && value !== "");
  if (text === undefined) return failed("type: missing text (use text, content, prompt, or message)");
  let note = "";
  const found = locatorOf(params);
  if (found) {
    const element = await session.findElement(found.locator);
    if (!element && context.gate)
      return failed(`type: "${found.label}" was not found on the page; nothing typed`, "resolution");
    if (element) {
      const [x, y] = [Math.round(element.cx), Math.round(element.cy)];
      const outcome = await pressed(context, clickTarget(context, x, y), () => session.clickAt(x, y));
      if (typeof outcome !== "boolean") return outcome;
      await sleep(FOCUS_SETTLE_MS);
      note = ` (focused "${element.matched}" first)`;
    }
  }
  // The text goes in as one insertion, so the focus every line break lands on is the focus now:
  // one judgement of a line break covers them all.
  const typed = LINE_BREAK.test(text)
    ? await pressed(context, focusTarget(context, "text", ENTER), () => session.insertText(text))
    : await context.lock.run(() => session.insertText(text));
  if (typeof typed !== "boolean") return typed;
  return typed ? ok(`typed ${text.length} chars${note}`) : failed("type: Input.insertText failed");
}

/** The tokens of a keys step: a list's text entries, or a text cut at '+'; blank ones (by the key reading) dropped. */
function keysOf(params: Params): string[] {
  const raw = params.keys ?? params.keyboardShortcut ?? params.shortcut;
  if (Array.isArray(raw)) return raw.filter((key): key is string => typeof key === "string" && trimKeyText(key) !== "");
  if (typeof raw === "string")
    return raw
      .split("+")
      .map(trimKeyText)
      .filter((key) => key !== "");
  return [];
}

/** The activation key a chord part goes down with, after only held modifiers; undefined when it has none. */
function activationOf(keys: readonly Key[]): Key | null | undefined {
  const first = keys.findIndex((key) => !isModifier(key));
  const rest = first < 0 ? [] : keys.slice(first + 1);
  if (rest.some(isActivation)) return undefined;
  return first >= 0 && isActivation(keys[first]) ? keys[first] : null;
}

async function keys(context: PageActionContext, params: Params): Promise<ActionOutcome> {
  const { session } = context;
  const list = keysOf(params);
  if (list.length === 0) return failed("keys: missing keys[]");
  // The whole chord is read before anything goes down: a token the key reading refuses presses nothing.
  const chord = readChord(list);
  if (!chord.ok) return failed(chord.error);
  const parts = (context.gate ? chordParts(list) : [{ keys: list }]).map((part) => {
    const read = readChord(part.keys);
    return { keys: part.keys, activation: context.gate && read.ok ? activationOf(read.keys) : null };
  });
  // Someone else's keys: each activation key is judged by the page's focus when it goes down, so
  // a part may press one only as its first key after the held modifiers.
  if (parts.some((part) => part.activation === undefined))
    return failed("keys: an activation key could not be judged where it goes down; nothing pressed", "policy");
  for (const part of parts) {
    const press = () => session.pressKeys(part.keys);
    const outcome = part.activation
      ? await pressed(context, focusTarget(context, "keys", part.activation), press)
      : await context.lock.run(press);
    if (typeof outcome !== "boolean") return outcome;
    if (!outcome) return failed("keys: Input.dispatchKeyEvent failed");
  }
  return ok(`keys: ${list.join("+")}`);
}

/** Pixels and direction of a scroll step: small amounts count in notches of 100 px. */
export function scrollOf(params: Params): { up: boolean; px: number } {
  const direction = typeof params.direction === "string" ? params.direction.trim().toLowerCase() : "";
  const amount = [params.amount, params.delta, params.scroll].map(numberOf).find((n) => n !== undefined);
  const magnitude = amount === undefined ? undefined : Math.abs(amount);
  const px = magnitude === undefined ? DEFAULT_SCROLL_PX : magnitude <= 20 ? magnitude * 100 : magnitude;
  const up = direction === "up" || (amount !== undefined && amount < 0 && direction !== "down");
  return { up, px };
}

async function scroll({ session }: PageActionContext, params: Params): Promise<ActionOutcome> {
  const { up, px } = scrollOf(params);
  return (await session.scrollBy(up ? -px : px))
    ? ok(`scroll ${up ? "up" : "down"} ${px}px`)
    : failed("scroll: mouseWheel dispatch failed");
}

export type PageActionName = "navigate" | "focus" | "click" | "type" | "keys" | "scroll";

export const PAGE_ACTIONS: Readonly<
  Record<PageActionName, (context: PageActionContext, params: Params) => Promise<ActionOutcome>>
> = { navigate, focus, click, type, keys, scroll };

export const isPageAction = (action: string): action is PageActionName => Object.hasOwn(PAGE_ACTIONS, action);
