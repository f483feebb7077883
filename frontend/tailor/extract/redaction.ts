// Secrets masked before any text is stored. Every pattern has bounded gaps and no nested
// quantifiers: the text may be one line of two million characters.

interface SecretPattern {
  kind: string;
  pattern: RegExp;
  /** Whether a match may begin with a label ("password = …") that stays readable. */
  labelled?: boolean;
  /** A replacement of its own, from the first group. */
  replace?: (first: string) => string;
}

const CREDENTIAL_WORDS = "password|passwd|pwd|passphrase|api[ _-]?key|access[ _-]?token|client[ _-]?secret|secret";

const PATTERNS: readonly SecretPattern[] = [
  {
    kind: "private key",
    pattern: /-----BEGIN [A-Z0-9 ]{0,40}PRIVATE KEY-----[\s\S]{0,16384}?-----END [A-Z0-9 ]{0,40}PRIVATE KEY-----/g,
  },
  {
    kind: "credential assignment",
    pattern: new RegExp(`\\b(?:${CREDENTIAL_WORDS})[ \\t]{0,16}[:=][ \\t]{0,16}["']?[^\\s"',;]{4,512}["']?`, "gi"),
    labelled: true,
  },
  { kind: "api key", pattern: /\b[sr]k-(?:[a-z]{2,12}-)?[A-Za-z0-9_-]{16,}/g },
  { kind: "aws key", pattern: /\bAKIA[A-Z0-9]{16}\b/g },
  { kind: "google key", pattern: /\bAIza[A-Za-z0-9_-]{35}/g },
  { kind: "github token", pattern: /\bgh[pousr]_[A-Za-z0-9]{36,}/g },
  { kind: "slack token", pattern: /\bxox[abprs]-[A-Za-z0-9-]{10,}/g },
  { kind: "jwt", pattern: /\beyJ[A-Za-z0-9_-]{7,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}/g },
  { kind: "bearer token", pattern: /\bbearer[ \t]+[A-Za-z0-9._~+/=-]{16,}/gi },
  {
    // Only the user part is masked: the scheme is no label and the host stays readable.
    kind: "url with credentials",
    pattern: /\b([a-z][a-z0-9+.-]{0,15}:\/\/)[^\s/?#@:]{1,256}:[^\s/?#@]{1,256}@/gi,
    replace: (scheme) => `${scheme}[REDACTED url with credentials]@`,
  },
  {
    kind: "connection string",
    pattern:
      /\b(?:Server|Data Source|Host)[ \t]{0,8}=[^;\n]{0,256};[^\n]{0,512}?\b(?:Password|Pwd)[ \t]{0,8}=[ \t]{0,8}[^;\s]{1,256}/gi,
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
    out = out.replace(pattern, (match: string, first: unknown) => {
      masked += 1;
      if (replace) return replace(String(first));
      const label = labelled ? LABEL.exec(match)?.[1].trim() : undefined;
      return label ? `${label}: [REDACTED ${kind}]` : `[REDACTED ${kind}]`;
    });
  }
  return { text: out, masked };
}
