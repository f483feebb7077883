// The page script that finds an element by a model's wording (or a selector) and answers its box,
// or focuses it. The locator comes from a model: it enters the script only as JSON data.

export interface ElementLocator {
  selector?: string;
  text?: string;
}

export interface FoundElement {
  x: number;
  y: number;
  width: number;
  height: number;
  cx: number;
  cy: number;
  matched: string;
  tag: string;
}

const FILLER_WORDS = [
  "button",
  "link",
  "input",
  "field",
  "area",
  "box",
  "tab",
  "menu",
  "item",
  "dropdown",
  "checkbox",
  "icon",
  "text",
  "the",
  "a",
  "an",
];

const CANDIDATES = [
  "a",
  "button",
  "input",
  "textarea",
  "select",
  "summary",
  "label",
  ...["button", "link", "tab", "menuitem", "option", "checkbox", "textbox", "combobox"].map((r) => `[role="${r}"]`),
  '[contenteditable="true"]',
  "[onclick]",
  "[tabindex]",
].join(",");

// Runs in the page; kept as plain ES2017 so any Chromium of the last years runs it.
const SCRIPT_BODY = `
  const norm = (s) => String(s == null ? "" : s).replace(/\\s+/g, " ").trim().toLowerCase();
  const want = norm(locator.text);
  const words = want.split(" ").filter((w) => w && !filler.includes(w));
  const core = words.length ? words.join(" ") : want;
  const coreWords = core.split(" ").filter(Boolean);
  const visible = (el) => {
    const box = el.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) return false;
    const style = getComputedStyle(el);
    return style.visibility !== "hidden" && style.display !== "none" && style.opacity !== "0";
  };
  const answer = (el, matched) => {
    el.scrollIntoView({ block: "center", inline: "center" });
    if (focusOnly) {
      el.focus();
      return document.activeElement === el;
    }
    const box = el.getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height,
      cx: box.x + box.width / 2, cy: box.y + box.height / 2,
      matched: String(matched).slice(0, 120), tag: el.tagName.toLowerCase() };
  };
  if (locator.selector) {
    let el = null;
    try { el = document.querySelector(locator.selector); } catch (e) { el = null; }
    return el && visible(el) ? answer(el, locator.selector) : null;
  }
  if (!want) return null;
  const score = (label) => {
    if (!label) return 0;
    if (label === want || label === core) return 100;
    const diff = Math.abs(label.length - core.length);
    if (label.startsWith(core)) return 80 - Math.min(20, diff);
    if (label.includes(core)) return 60 - Math.min(20, Math.floor(diff / 4));
    const hits = coreWords.filter((w) => label.includes(w)).length;
    if (coreWords.length && hits === coreWords.length) return 40;
    return 15 * hits;
  };
  const labelsOf = (el) => {
    const out = [];
    for (const name of ["aria-label", "placeholder", "title", "alt", "name", "value"]) {
      const v = el.getAttribute(name);
      if (v != null) out.push(v);
    }
    const tag = el.tagName.toLowerCase();
    if (tag === "input" || tag === "textarea" || tag === "select") {
      if (el.id) for (const lab of document.querySelectorAll("label[for]"))
        if (lab.getAttribute("for") === el.id) out.push(lab.innerText);
      const around = el.closest("label");
      if (around) out.push(around.innerText);
    }
    out.push(el.innerText);
    return out;
  };
  let best = null, bestScore = 0, bestLabel = "";
  for (const el of document.querySelectorAll(candidates)) {
    if (!visible(el)) continue;
    for (const raw of labelsOf(el)) {
      const label = norm(raw);
      const s = score(label);
      if (s > bestScore) { best = el; bestScore = s; bestLabel = String(raw == null ? "" : raw).trim(); }
    }
  }
  if (best && bestScore >= 40) return answer(best, bestLabel);
  for (const el of document.body.querySelectorAll("*")) {
    if (el.children.length > 3 || !visible(el)) continue;
    const t = norm(el.innerText);
    if (t === want || t === core) return answer(el, el.innerText.trim());
  }
  return null;
`;

/** The expression `evaluate` runs: the element's box, or in focus-only mode whether it took focus. */
export function buildFindElementExpression(locator: ElementLocator, focusOnly = false): string {
  const data = {
    selector: typeof locator.selector === "string" ? locator.selector : "",
    text: typeof locator.text === "string" ? locator.text : "",
  };
  return `((locator, focusOnly, filler, candidates) => {${SCRIPT_BODY}})(${JSON.stringify(data)}, ${focusOnly}, ${JSON.stringify(FILLER_WORDS)}, ${JSON.stringify(CANDIDATES)})`;
}

export function isFoundElement(value: unknown): value is FoundElement {
  if (typeof value !== "object" || value === null) return false;
  const item = value as Record<string, unknown>;
  return (
    ["x", "y", "width", "height", "cx", "cy"].every((key) => typeof item[key] === "number") &&
    typeof item.matched === "string" &&
    typeof item.tag === "string"
  );
}
