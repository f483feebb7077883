// How often a text says something happens, from word-bounded phrases in a fixed order.

import type { Cadence } from "../orgModel/orgModelTypes";

const WEEKDAY = "(?:monday|tuesday|wednesday|thursday|friday|saturday|sunday)";

const RULES: readonly [Exclude<Cadence, "ad_hoc">, RegExp][] = [
  ["daily", /\b(?:daily|every day|each day|each morning|every morning|every evening|end of (?:the )?day|eod)\b/],
  ["weekly", new RegExp(`\\b(?:weekly|every week|each week|(?:every|each) ${WEEKDAY}|end of (?:the )?week)\\b`)],
  [
    "monthly",
    /\b(?:monthly|every month|each month|month[ -]?end|end of (?:the )?month|first (?:(?:business|working) )?day of (?:the|each) month)\b/,
  ],
  ["quarterly", /\b(?:quarterly|every quarter|each quarter|quarter[ -]?end|end of (?:the )?quarter)\b/],
  [
    "event",
    /\b(?:(?:when|whenever) (?:a|an|the|we|you)|on receipt|upon|as soon as|each time|every time|triggered|on request|as needed|ad[ -]hoc)\b/,
  ],
];

export function detectCadence(text: string): Exclude<Cadence, "ad_hoc"> | undefined {
  const lower = text.toLowerCase();
  for (const [cadence, pattern] of RULES) if (pattern.test(lower)) return cadence;
  return undefined;
}
