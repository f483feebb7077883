// What a workspace page input is about to press, read from the page itself: the element under a
// click's viewport point, or the element holding the focus. Each is named as the consequence
// classifier reads a desktop control (name, control type), from its accessible name or text.

import { identityOf, type TargetIdentity } from "../../desktop/actionTargets";
import type { CdpPageSession } from "../cdpPageSession";

/** The page script's description of an element; `__EL__` is the element expression. */
const DESCRIBE = `(() => {
  const start = __EL__;
  if (!start || !(start instanceof Element)) return null;
  const el = start.closest('button,a,[role],input,select,textarea,summary,li,label') || start;
  const tag = el.tagName.toLowerCase();
  const type = (el.getAttribute('type') || '').toLowerCase();
  const role = (el.getAttribute('role') || '').toLowerCase();
  const kinds = { a: 'hyperlink', button: 'button', select: 'combobox', textarea: 'edit', li: 'listitem',
    summary: 'button', body: 'document', html: 'document' };
  let controlType = role || kinds[tag] || tag;
  if (!role && tag === 'input')
    controlType = ['button', 'submit', 'reset', 'image'].includes(type) ? 'button'
      : ['checkbox', 'radio'].includes(type) ? 'checkbox' : 'edit';
  const text = (el.getAttribute('aria-label') || el.innerText || el.value || el.getAttribute('title') ||
    el.getAttribute('alt') || '').toString().trim().replace(/\\s+/g, ' ').slice(0, 120);
  return { name: text, automationId: el.id || '', controlType };
})()`;

const script = (element: string) => DESCRIBE.replace("__EL__", element);

export async function pageElementAt(session: CdpPageSession, x: number, y: number): Promise<TargetIdentity | null> {
  const ix = Math.round(Number.isFinite(x) ? x : 0);
  const iy = Math.round(Number.isFinite(y) ? y : 0);
  return identityOf(await session.evaluate(script(`document.elementFromPoint(${ix}, ${iy})`)));
}

export async function pageFocusedElement(session: CdpPageSession): Promise<TargetIdentity | null> {
  return identityOf(await session.evaluate(script("document.activeElement")));
}
