// What a workspace page input is about to press, read from the page itself: the element under a
// click's viewport point, or the element holding the focus. The element is found as the browser
// delivers the input: through open shadow roots and same-origin frames, along the flat tree (a
// slotted element belongs to the shadow control it is shown in), a label as the control it
// activates, and Enter in a form's field as the press of the button the form submits with. What
// cannot be seen into (a closed shadow root, a cross-origin or transformed frame) reads as null,
// so the gate counts it as unreadable.
//
// The identity's `controlType`: "edit" only for a text field (a text-like input, a textarea, an
// editable region), "document" only for the body or root of a document; otherwise the role
// attribute (lower-case letters only, and never "edit" or "document"), else the element's kind
// ("button", "hyperlink", "checkbox", "radiobutton", "combobox", "listitem", "option", "slider",
// "form"), else "custom".

import { identityOf, type TargetIdentity } from "../../desktop/actionTargets";
import { type Key, isNamed } from "../../plan/keyTokens";
import type { CdpPageSession } from "../cdpPageSession";

/** Shared by both page scripts: the flat-tree walk and the choice of the element an input presses. */
const LOCATE_COMMON = String.raw`
  const MAX_DEPTH = 64;
  const HTML = "http://www.w3.org/1999/xhtml";
  const SHADOW_HOSTS = new Set(["article", "aside", "blockquote", "body", "div", "footer", "h1", "h2", "h3", "h4",
    "h5", "h6", "header", "main", "nav", "p", "section", "span"]);
  const FRAMES = new Set(["iframe", "frame", "object", "embed", "fencedframe", "portal"]);
  const NO_ROLE = new Set(["", "none", "presentation", "generic"]);
  const isElement = (node) => !!node && node.nodeType === 1;
  const mayHostShadow = (el) => el.namespaceURI === HTML && !el.shadowRoot &&
    (el.localName.includes("-") || SHADOW_HOSTS.has(el.localName));
  // The parent in the flat tree: the slot the element is shown in, its parent, or its shadow host.
  const up = (node) => node.assignedSlot || node.parentElement ||
    (node.parentNode && isElement(node.parentNode.host) ? node.parentNode.host : null);
  const roleOf = (el) => ((el.getAttribute("role") || "").trim().split(/\s+/)[0] || "").toLowerCase();
  const pressable = (el) => {
    const tag = el.localName;
    if (["button", "summary", "select", "textarea", "option", "label", "li"].includes(tag)) return true;
    if (tag === "input") return el.type !== "hidden";
    if ((tag === "a" || tag === "area") && el.hasAttribute("href")) return true;
    if (!NO_ROLE.has(roleOf(el))) return true;
    return el.hasAttribute("contenteditable") || el.hasAttribute("tabindex") || el.hasAttribute("onclick");
  };
  // The element to judge for a hit or focus, and every element on its way up that may hide a
  // closed shadow root; null when the way up is too deep to follow.
  const judged = (start) => {
    const chain = [];
    let node = start;
    let found = null;
    for (let i = 0; node; i++) {
      if (i > 4096) return null;
      chain.push(node);
      if (!found && pressable(node)) found = node;
      node = up(node);
    }
    let target = found || start;
    if (target.localName === "label" && target.control) target = target.control;
    return [target, ...[target, ...chain].filter(mayHostShadow)];
  };
  // A frame's document and the point inside it; null when it cannot be read or the point mapped.
  const intoFrame = (frame, x, y) => {
    let inner = null;
    try { inner = frame.contentDocument; } catch (e) { inner = null; }
    if (!inner || !inner.documentElement) return null;
    const box = frame.getBoundingClientRect();
    // A transformed frame shows its content elsewhere than its layout box says.
    if (Math.abs(box.width - frame.offsetWidth) > 1 || Math.abs(box.height - frame.offsetHeight) > 1) return null;
    const style = frame.ownerDocument.defaultView.getComputedStyle(frame);
    const px = x - box.left - frame.clientLeft - (parseFloat(style.paddingLeft) || 0);
    const py = y - box.top - frame.clientTop - (parseFloat(style.paddingTop) || 0);
    return { doc: inner, x: px, y: py };
  };
  // Text of a shadow host shown through a slot: the slot is where the point really is.
  const slotOfTextAt = (host, x, y) => {
    for (const child of host.childNodes) {
      if (child.nodeType !== 3 || !child.assignedSlot) continue;
      const range = host.ownerDocument.createRange();
      range.selectNodeContents(child);
      for (const r of range.getClientRects())
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return child.assignedSlot;
    }
    return null;
  };
`;

const AT_POINT = String.raw`((x, y) => {
  ${LOCATE_COMMON}
  let el = document.elementFromPoint(x, y);
  for (let depth = 0; depth < MAX_DEPTH; depth++) {
    if (!isElement(el)) return null;
    if (el.shadowRoot) {
      const inner = el.shadowRoot.elementFromPoint(x, y);
      if (isElement(inner) && inner !== el) { el = inner; continue; }
      return judged(slotOfTextAt(el, x, y) || el);
    }
    if (FRAMES.has(el.localName)) {
      const frame = intoFrame(el, x, y);
      if (!frame) return null;
      x = frame.x; y = frame.y;
      el = frame.doc.elementFromPoint(x, y);
      continue;
    }
    return judged(el);
  }
  return null;
})(__X__, __Y__)`;

const FOCUSED = String.raw`((enter) => {
  ${LOCATE_COMMON}
  let doc = document;
  let el = document.activeElement;
  for (let depth = 0; depth < MAX_DEPTH; depth++) {
    if (!isElement(el)) el = doc.body || doc.documentElement;
    if (!isElement(el)) return null;
    if (el.shadowRoot && isElement(el.shadowRoot.activeElement)) { el = el.shadowRoot.activeElement; continue; }
    if (FRAMES.has(el.localName)) {
      let inner = null;
      try { inner = el.contentDocument; } catch (e) { inner = null; }
      if (!inner) return null;
      doc = inner;
      el = inner.activeElement;
      continue;
    }
    const found = judged(el);
    if (!found || !enter) return found;
    // Enter in a form's field submits the form: its default button is pressed, or the form itself
    // is submitted when it has no submit button and at most one field that blocks that.
    const field = found[0];
    if (field.localName !== "input" || ["button", "submit", "reset", "image"].includes(field.type) || !field.form)
      return found;
    const form = field.form;
    const controls = Array.from(form.elements);
    const submitter = controls.find((c) => (c.localName === "button" && c.type === "submit") ||
      (c.localName === "input" && (c.type === "submit" || c.type === "image")));
    if (submitter) return [submitter, ...found.slice(1), ...judged(submitter).slice(1)];
    const blocking = ["text", "search", "url", "tel", "email", "password", "date", "month", "week", "time",
      "datetime-local", "number"];
    if (controls.filter((c) => c.localName === "input" && blocking.includes(c.type)).length > 1) return found;
    return [form, ...found.slice(1)];
  }
  return null;
})(__ENTER__)`;

/** Called with the judged element as `this`: its identity as the consequence classifier reads it. */
const DESCRIBE = String.raw`function () {
  const el = this;
  const tag = el.localName;
  const norm = (text) => String(text || "").replace(/\s+/g, " ").trim().slice(0, 120);
  const rawRole = ((el.getAttribute("role") || "").trim().split(/\s+/)[0] || "").toLowerCase();
  // A role names the control, but never makes one a text field or a document.
  const role = /^[a-z]+$/.test(rawRole) && !["none", "presentation", "generic", "edit", "document"].includes(rawRole)
    ? rawRole : "";
  const INPUTS = { button: "button", submit: "button", reset: "button", image: "button", file: "button",
    color: "button", checkbox: "checkbox", radio: "radiobutton", range: "slider", hidden: "custom" };
  const KINDS = { button: "button", summary: "button", select: "combobox", option: "option", li: "listitem",
    textarea: "edit", form: "form" };
  let controlType;
  if (tag === "body" || tag === "html") controlType = "document";
  else if (role) controlType = role;
  else if (tag === "input") controlType = INPUTS[el.type] || "edit";
  else if ((tag === "a" || tag === "area") && el.hasAttribute("href")) controlType = "hyperlink";
  else if (KINDS[tag]) controlType = KINDS[tag];
  else if (el.isContentEditable) controlType = "edit";
  else controlType = "custom";
  const root = el.getRootNode();
  const labelledBy = (el.getAttribute("aria-labelledby") || "").split(/\s+/).filter(Boolean)
    .map((id) => { const t = root.getElementById ? root.getElementById(id) : null; return t ? t.textContent : ""; })
    .join(" ");
  const labels = el.labels ? Array.from(el.labels).map((l) => l.innerText || l.textContent).join(" ") : "";
  let own = "";
  if (controlType === "document") own = el.ownerDocument.title;
  else if (tag === "form") own = el.getAttribute("title") || el.getAttribute("name") || el.id;
  else if (tag === "input" && ["button", "submit", "reset"].includes(el.type))
    own = el.value || (el.type === "submit" ? "Submit" : el.type === "reset" ? "Reset" : "");
  else if (tag === "input" && el.type === "image") own = el.alt;
  else if (tag === "input") own = labels || el.placeholder;
  else own = el.innerText || el.textContent || labels;
  const name = norm(el.getAttribute("aria-label")) || norm(labelledBy) || norm(own) ||
    norm(el.getAttribute("title")) || norm(el.getAttribute("alt"));
  return { name, automationId: el.id || "", controlType };
}`;

const whole = (value: number) => Math.round(Number.isFinite(value) ? value : 0);

/** The element a click at the viewport point presses; null when it cannot be read. */
export async function pageElementAt(session: CdpPageSession, x: number, y: number): Promise<TargetIdentity | null> {
  const locate = AT_POINT.replace("__X__", String(whole(x))).replace("__Y__", String(whole(y)));
  return identityOf(await session.readElement(locate, DESCRIBE));
}

/** The element `key` presses where the focus is (Enter in a form's field: its submit button); null when unreadable. */
export async function pageFocusedElement(session: CdpPageSession, key: Key): Promise<TargetIdentity | null> {
  const locate = FOCUSED.replace("__ENTER__", isNamed(key, "enter") ? "true" : "false");
  return identityOf(await session.readElement(locate, DESCRIBE));
}
