// Credentials written as an assignment ("password = x", "api_key: x") or in plain words ("my
// password for the portal is x", "PIN: 1234"), read by a scan: each credential word is looked at
// once, what follows it is bounded (blanks, at most three words), and the next quote or line end
// is searched again only once passed, so a line of megabytes is read in one walk.

import { charClass, runEnd } from "./tokenRuns";

/** What every mask begins with: a value that already reads so is left as it is. */
export const REDACTED_MARK = "[REDACTED ";

const MIN_VALUE = 4;
const MAX_BLANKS = 16;
const MAX_WORD = 64;
const MAX_WORDS = 3;

const CREDENTIAL_WORD =
  /\b(?:password|passwd|pwd|passphrase|passcode|api[ _-]?key|access[ _-]?token|client[ _-]?secret|secret|pin)\b/gi;
/** Words that take an assignment, "=" or ":". */
const ASSIGNED = /^(?:password|passwd|pwd|passphrase|api[ _-]?key|access[ _-]?token|client[ _-]?secret|secret)$/i;
/** Words that take a value in plain words: up to three words, then "is", "was" or ":". */
const SAID = /^(?:password|passcode|passphrase)$/i;
const CONNECTORS = new Set(["is", "was"]);

const NOT_IN_VALUE = charClass("\u0000-\u0020\"',;");
const WIDE_SPACE = /\s/;
const BLANKS = charClass(" \t");

/** A credential found: where it ends and the label that stays readable before its mask. */
export interface Credential {
  end: number;
  label?: string;
}

/** The next place of a character at or after a position, searched again only once passed. */
function nextFinder(text: string) {
  const found = new Map<string, number>();
  return (char: string, from: number): number => {
    const known = found.get(char);
    if (known !== undefined && (known >= from || known === text.length)) return known;
    const at = text.indexOf(char, from);
    const place = at < 0 ? text.length : at;
    found.set(char, place);
    return place;
  };
}

type Next = ReturnType<typeof nextFinder>;

function blanksEnd(text: string, from: number): number {
  const end = runEnd(text, from, BLANKS);
  return end - from > MAX_BLANKS ? -1 : end;
}

/** A token's end: anything but blanks (of any script), quotes, "," and ";". */
function valueTokenEnd(text: string, from: number): number {
  let at = from;
  while (at < text.length) {
    const code = text.charCodeAt(at);
    if (code < 128 ? NOT_IN_VALUE[code] === 1 : WIDE_SPACE.test(text[at]) || QUOTES.has(text[at])) break;
    at++;
  }
  return at;
}

/** Each opening quote and the quote that closes it, in the quoting styles of the languages written. */
const CLOSING_QUOTE: ReadonlyMap<string, string> = new Map([
  ['"', '"'],
  ["'", "'"],
  ["`", "`"],
  ["\u201c", "\u201d"], // “ ”
  ["\u2018", "\u2019"], // ‘ ’
  ["\u201e", "\u201c"], // „ “
  ["\u201a", "\u2018"], // ‚ ‘
  ["\u00ab", "\u00bb"], // « »
  ["\u00bb", "\u00ab"], // » «
  ["\u2039", "\u203a"], // ‹ ›
  ["\u300c", "\u300d"], // 「 」
  ["\u300e", "\u300f"], // 『 』
  ["\u201d", "\u201d"], // ” ”
]);
const QUOTES: ReadonlySet<string> = new Set([...CLOSING_QUOTE.keys(), ...CLOSING_QUOTE.values()]);

/** Where the value beginning at `from` ends: a quoted one at its closing quote, else its token. */
function valueEnd(text: string, from: number, next: Next): number {
  if (text.startsWith(REDACTED_MARK, from)) return -1;
  const close = CLOSING_QUOTE.get(text[from]);
  if (close !== undefined) {
    const at = next(close, from + 1);
    if (at < next("\n", from + 1) && at - from - 1 >= MIN_VALUE) return at + 1;
  }
  const start = close !== undefined ? from + 1 : from;
  const end = valueTokenEnd(text, start);
  if (end - start < MIN_VALUE) return -1;
  return QUOTES.has(text[end]) ? end + 1 : end;
}

/** "word = value" or "word: value", the word and blanks before the sign as the label. */
function assignment(text: string, wordEnd: number, next: Next): number {
  const sign = blanksEnd(text, wordEnd);
  if (sign < 0 || (text[sign] !== ":" && text[sign] !== "=")) return -1;
  const value = blanksEnd(text, sign + 1);
  return value < 0 ? -1 : valueEnd(text, value, next);
}

function wordEndAt(text: string, from: number): number {
  let at = from;
  while (at < text.length && at - from <= MAX_WORD && !/[\s:]/.test(text[at])) at++;
  return at - from > MAX_WORD ? -1 : at;
}

/**
 * Words that say something of a credential rather than being one: "the password is required",
 * "… was changed", "… is too short", "… is not valid". A quoted word is a value all the same.
 */
const ABOUT_A_CREDENTIAL = new Set(
  (
    "required needed necessary mandatory optional compulsory wrong incorrect invalid correct valid right " +
    "expired expiring expires changed updated reset renewed rotated revoked missing empty blank hidden masked " +
    "encrypted hashed stored saved kept sent shown displayed entered typed used reused shared given provided " +
    "generated protected secured case-sensitive sensitive strong weak secure insecure long short too not never " +
    "always also still now then only same different unique known unknown forgotten lost locked unlocked " +
    "available unavailable set unset being been to the a an your my our their his her its this that these those " +
    "at in on for of with by from as and or but if must should will would can cannot could may might has have " +
    "had does did do no yes any all each every more less longer shorter weaker stronger easy hard simple " +
    "complex important personal private confidential due about case enabled disabled accepted rejected " +
    "ignored checked verified"
  ).split(" "),
);
const TRAILING_MARKS = /[.,;:!?)\]}"'\u2019\u201d]+$/u;

/** Whether the value at `from` only speaks of the credential ("required", "too short"). */
function speaksOf(text: string, from: number, end: number): boolean {
  if (QUOTES.has(text[from])) return false;
  return ABOUT_A_CREDENTIAL.has(text.slice(from, end).toLowerCase().replace(TRAILING_MARKS, ""));
}

/** "word (up to three words) is value", "… was value" or "…: value"; the label only before ":". */
function saying(text: string, wordStart: number, wordEnd: number, next: Next): Credential | null {
  let at = wordEnd;
  for (let words = 0; words <= MAX_WORDS; words++) {
    const blanksTo = blanksEnd(text, at);
    if (blanksTo < 0) return null;
    if (text[blanksTo] === ":") {
      const value = blanksEnd(text, blanksTo + 1);
      const end = value < 0 ? -1 : valueEnd(text, value, next);
      if (end < 0 || speaksOf(text, value, end)) return null;
      return { end, label: text.slice(wordStart, blanksTo).trim() };
    }
    if (blanksTo === at) return null;
    const end = wordEndAt(text, blanksTo);
    if (end <= blanksTo) return null;
    if (CONNECTORS.has(text.slice(blanksTo, end).toLowerCase())) {
      const value = blanksEnd(text, end);
      const valueTo = value > end ? valueEnd(text, value, next) : -1;
      if (valueTo >= 0 && !speaksOf(text, value, valueTo)) return { end: valueTo };
    }
    at = end;
  }
  return null;
}

/** The text with each credential replaced by what `mask` makes of its label. */
export function replaceCredentials(text: string, mask: (label: string | undefined) => string): string {
  const next = nextFinder(text);
  const parts: string[] = [];
  let copied = 0;
  CREDENTIAL_WORD.lastIndex = 0;
  for (let match = CREDENTIAL_WORD.exec(text); match; match = CREDENTIAL_WORD.exec(text)) {
    const word = match[0];
    const wordEnd = match.index + word.length;
    let found: Credential | null = null;
    if (ASSIGNED.test(word)) {
      const end = assignment(text, wordEnd, next);
      if (end >= 0) found = { end, label: word };
    }
    if (!found && (SAID.test(word) || word === "PIN")) found = saying(text, match.index, wordEnd, next);
    if (!found) continue;
    parts.push(text.slice(copied, match.index), mask(found.label));
    copied = found.end;
    CREDENTIAL_WORD.lastIndex = found.end;
  }
  if (copied === 0 && parts.length === 0) return text;
  parts.push(text.slice(copied));
  return parts.join("");
}
