// Secrets masked before any text is stored. A secret's value is masked whole however long it is,
// and every pattern stays linear on one line of two million characters: a pattern that can fail
// far from where it began (a token without its dots) starts only where its run of characters
// starts, so no run is read again from each position inside it, and a private key is found by
// looking for its end once rather than from every begin marker.

type Replacer = (match: string, first: string) => string;

interface SecretPattern {
  kind: string;
  /** A regular expression, or a scan of its own for what one cannot find in linear time. */
  pattern: RegExp | ((text: string, replace: Replacer) => string);
  /** Whether a match may begin with a label ("password = …") that stays readable. */
  labelled?: boolean;
  /** A replacement of its own, from the first group. */
  replace?: (first: string) => string;
}

const CREDENTIAL_WORDS = "password|passwd|pwd|passphrase|api[ _-]?key|access[ _-]?token|client[ _-]?secret|secret";

const PEM_BEGIN = /-----BEGIN [A-Z0-9 ]{0,40}PRIVATE KEY-----/g;
const PEM_END = /-----END [A-Z0-9 ]{0,40}PRIVATE KEY-----/g;

/** Each begin marker up to the first end marker after it; once no end follows, none can. */
function replacePrivateKeys(text: string, replace: Replacer): string {
  let out = "";
  let from = 0;
  for (;;) {
    PEM_BEGIN.lastIndex = from;
    const begin = PEM_BEGIN.exec(text);
    if (!begin) break;
    PEM_END.lastIndex = begin.index + begin[0].length;
    if (!PEM_END.exec(text)) break;
    out += text.slice(from, begin.index) + replace(text.slice(begin.index, PEM_END.lastIndex), "");
    from = PEM_END.lastIndex;
  }
  return from === 0 ? text : out + text.slice(from);
}

const JWT_SEGMENT = "[A-Za-z0-9_-]";

const PATTERNS: readonly SecretPattern[] = [
  { kind: "private key", pattern: replacePrivateKeys },
  {
    kind: "credential assignment",
    pattern: new RegExp(`\\b(?:${CREDENTIAL_WORDS})[ \\t]{0,16}[:=][ \\t]{0,16}["']?[^\\s"',;]{4,}["']?`, "gi"),
    labelled: true,
  },
  { kind: "api key", pattern: /\b[sr]k-(?:[a-z]{2,12}-)?[A-Za-z0-9_-]{16,}/g },
  { kind: "aws key", pattern: /\bAKIA[A-Z0-9]{16}\b/g },
  { kind: "google key", pattern: /\bAIza[A-Za-z0-9_-]{35}/g },
  { kind: "github token", pattern: /\bgh[pousr]_[A-Za-z0-9]{36,}/g },
  { kind: "slack token", pattern: /\bxox[abprs]-[A-Za-z0-9-]{10,}/g },
  {
    kind: "jwt",
    pattern: new RegExp(`(?<!${JWT_SEGMENT})eyJ${JWT_SEGMENT}{7,}\\.${JWT_SEGMENT}{10,}\\.${JWT_SEGMENT}{10,}`, "g"),
  },
  { kind: "bearer token", pattern: /\bbearer[ \t]+[A-Za-z0-9._~+/=-]{16,}/gi },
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
    const mask: Replacer = (match, first) => {
      masked += 1;
      if (replace) return replace(String(first));
      const label = labelled ? LABEL.exec(match)?.[1].trim() : undefined;
      return label ? `${label}: [REDACTED ${kind}]` : `[REDACTED ${kind}]`;
    };
    out = typeof pattern === "function" ? pattern(out, mask) : out.replace(pattern, mask);
  }
  return { text: out, masked };
}
