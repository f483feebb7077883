// Secrets masked before any text is stored. A secret's value is masked whole however long it is,
// and every pattern stays linear on one line of megabytes: a pattern that can fail far from where
// it began (a token without its dots) starts only where its run of characters starts, runs of
// token characters are read by a scan rather than an unbounded pattern (whose backtracking
// entries overflow the stack on megabytes of one run), and a private key is found by looking for
// its end once rather than from every begin marker. Text already masked is left as it is.

import { REDACTED_MARK, replaceCredentials } from "./credentialAssignment";
import { replaceTableCredentials } from "./tableCredentials";
import { type TokenShape, charClass, replaceTokens } from "./tokenRuns";

export { REDACTED_MARK };

/** The mask of one match, from the label that stays readable before it (if any). */
type Mask = (label?: string) => string;

interface SecretPattern {
  kind: string;
  /** A regular expression, or a scan of its own for what one cannot find in linear time. */
  pattern: RegExp | ((text: string, mask: Mask) => string);
  /** Whether a match may begin with a label ("Server=…") that stays readable. */
  labelled?: boolean;
  /** A replacement of its own, from the first group. */
  replace?: (first: string) => string;
}

const PEM_BEGIN = /-----BEGIN [A-Z0-9 ]{0,40}PRIVATE KEY-----/g;
const PEM_END = /-----END [A-Z0-9 ]{0,40}PRIVATE KEY-----/g;

/** Each begin marker up to the first end marker after it; once no end follows, none can. */
function replacePrivateKeys(text: string, mask: Mask): string {
  let out = "";
  let from = 0;
  for (;;) {
    PEM_BEGIN.lastIndex = from;
    const begin = PEM_BEGIN.exec(text);
    if (!begin) break;
    PEM_END.lastIndex = begin.index + begin[0].length;
    if (!PEM_END.exec(text)) break;
    out += text.slice(from, begin.index) + mask();
    from = PEM_END.lastIndex;
  }
  return from === 0 ? text : out + text.slice(from);
}

const TOKEN = charClass("A-Za-z0-9_-");
const ALNUM = charClass("A-Za-z0-9");

const tokens =
  (shape: TokenShape) =>
  (text: string, mask: Mask): string =>
    replaceTokens(text, shape, () => mask());

const PATTERNS: readonly SecretPattern[] = [
  { kind: "private key", pattern: replacePrivateKeys },
  { kind: "credential assignment", pattern: (text, mask) => replaceTableCredentials(text, () => mask()) },
  { kind: "credential assignment", pattern: replaceCredentials },
  // The optional environment word ("sk-proj-") is made of the run's own characters.
  { kind: "api key", pattern: tokens({ start: /\b[sr]k-/g, runs: [{ chars: TOKEN, min: 16 }] }) },
  { kind: "aws key", pattern: /\bAKIA[A-Z0-9]{16}\b/g },
  { kind: "google key", pattern: /\bAIza[A-Za-z0-9_-]{35}/g },
  { kind: "github token", pattern: tokens({ start: /\bgh[pousr]_/g, runs: [{ chars: ALNUM, min: 36 }] }) },
  {
    kind: "slack token",
    pattern: tokens({ start: /\bxox[abprs]-/g, runs: [{ chars: charClass("A-Za-z0-9-"), min: 10 }] }),
  },
  {
    kind: "jwt",
    pattern: tokens({
      start: /(?<![A-Za-z0-9_-])eyJ/g,
      runs: [
        { chars: TOKEN, min: 7 },
        { chars: TOKEN, min: 10 },
        { chars: TOKEN, min: 10 },
      ],
      separator: ".",
    }),
  },
  {
    kind: "bearer token",
    pattern: tokens({ start: /\bbearer[ \t]+/gi, runs: [{ chars: charClass("A-Za-z0-9._~+/=-"), min: 16 }] }),
  },
  {
    // Only the user part is masked: the scheme is no label and the host stays readable.
    kind: "url with credentials",
    pattern: /\b([a-z][a-z0-9+.-]{0,15}:\/\/)[^\s/?#@:]+:[^\s/?#@]+@/gi,
    replace: (scheme) => `${scheme}[REDACTED url with credentials]@`,
  },
  {
    kind: "connection string",
    pattern:
      /\b(?:Server|Data Source|Host)[ \t]{0,8}=[^;\n]{0,256};[^\n]{0,512}?\b(?:Password|Pwd)[ \t]{0,8}=[ \t]{0,8}[^;\s]+/gi,
    labelled: true,
  },
];

const LABEL = /^([A-Za-z_ -]{1,64})[:=]/;

export interface RedactionResult {
  text: string;
  masked: number;
}

export function redactSecrets(text: string): RedactionResult {
  let masked = 0;
  let out = text;
  for (const { kind, pattern, labelled, replace } of PATTERNS) {
    const mask: Mask = (label) => {
      masked += 1;
      return label ? `${label}: ${REDACTED_MARK}${kind}]` : `${REDACTED_MARK}${kind}]`;
    };
    out =
      typeof pattern === "function"
        ? pattern(out, mask)
        : out.replace(pattern, (match: string, first: unknown) => {
            if (replace) {
              masked += 1;
              return replace(String(first));
            }
            return mask(labelled ? LABEL.exec(match)?.[1].trim() : undefined);
          });
  }
  return { text: out, masked };
}
