// The deterministic, free pass over one document: headings and their step lists as processes,
// known systems, web addresses, role, team, deliverable and metric phrases, acronyms, goals and
// policies. Every search is linear in the text: the text may be one line of two million
// characters, so no pattern nests quantifiers and every gap is bounded.

import { REDACTED_MARK } from "../extract/redaction";
import type { EntityKind } from "../orgModel/orgModelTypes";
import { detectCadence } from "./cadence";
import type { DocumentExtract, ExtractedEntity, ExtractedProcess, ExtractedStep } from "./documentExtract";
import { lowerKeepingOffsets, normaliseName, quoteForm, standsAlone } from "./names";
import { SYSTEM_VOCABULARY } from "./systemVocabulary";

export { normaliseName, normaliseSystemName } from "./names";
export { SYSTEM_VOCABULARY } from "./systemVocabulary";

const PHRASE_LIMIT = 60;
const STATEMENT_LIMIT = 12;
const SENTENCE_REACH = 4096;
const SENTENCE_SPAN = 1024;

interface Line {
  text: string;
  offset: number;
}

interface StepLine {
  description: string;
  quote: string;
  offset: number;
}

const STEP_LINE = /^[ \t]*(?:\d{1,3}[.)][ \t]+|[-*•][ \t]+|step[ \t]*\d{1,3}[:.)-]?[ \t]+)/i;

function stepLine(line: Line): StepLine | null {
  const marker = STEP_LINE.exec(line.text);
  if (!marker) return null;
  const description = line.text.slice(marker[0].length).replace(/\s+/g, " ").trim();
  if (!description) return null;
  const lead = line.text.length - line.text.trimStart().length;
  return { description, quote: line.text.trim(), offset: line.offset + lead };
}

/** The text without the given trailing characters, by a plain scan (no backtracking). */
function trimEndOf(text: string, characters: string): string {
  let end = text.length;
  while (end > 0 && characters.includes(text[end - 1])) end--;
  return text.slice(0, end);
}

const MARKDOWN_HEADING = /^ {0,3}#{1,6}[ \t]+/;
const CAPITALS_HEADING = /^[A-Z][A-Z0-9 &/'-]{3,}$/;
const SMALL_WORDS = new Set(["of", "the", "and", "to", "for", "a", "an", "in", "on", "at", "with", "by", "or"]);

function headingOf(lines: readonly Line[], i: number): string | null {
  const line = lines[i].text;
  const markdown = MARKDOWN_HEADING.exec(line);
  if (markdown) {
    const title = trimEndOf(line.slice(markdown[0].length), " \t#");
    return title.trim() || null;
  }
  if (stepLine(lines[i])) return null;
  const text = line.trim();
  if (!text || text.length > 80 || /[.:;,]$/.test(text)) return null;
  const next = lines[i + 1];
  if (next !== undefined && next.text.trim() !== "" && !stepLine(next)) return null;
  const words = text.split(/\s+/);
  if (words.length > 10) return null;
  if (CAPITALS_HEADING.test(text)) return text;
  const titled = words.every((word) => /^[A-Z0-9(]/.test(word) || SMALL_WORDS.has(word));
  return titled && words.length >= 2 ? text : null;
}

const PROCESS_HEADING_START = /^(?:process|procedure|how to|steps?|workflow|checklist|sop|runbook|playbook)\b/;
const PROCESS_HEADING_WORD = /process|procedure|workflow|checklist|close|onboarding|reconciliation|approval/;

function isProcessHeading(heading: string): boolean {
  const lower = heading.toLowerCase();
  return PROCESS_HEADING_START.test(lower) || PROCESS_HEADING_WORD.test(lower);
}

/** The sentence around a spot: from after the last line break or ". " before it to the next one. */
function sentenceAt(text: string, at: number): string {
  const from = Math.max(0, at - SENTENCE_REACH);
  const before = text.slice(from, at);
  const stop = before.lastIndexOf(". ");
  const start = from + Math.max(before.lastIndexOf("\n") + 1, stop >= 0 ? stop + 2 : 0);
  const after = text.slice(at, at + SENTENCE_SPAN);
  const line = after.indexOf("\n");
  const period = after.indexOf(". ");
  const ends = [line, period >= 0 ? period + 1 : -1].filter((n) => n >= 0);
  const end = ends.length > 0 ? at + Math.min(...ends) : at + after.length;
  return quoteForm(text.slice(start, end));
}

// ---- systems named in a step

const STEP_VERB = /\b(?:log ?in to|go to|launch|using|open|from|into|in)[ \t]+(?:the[ \t]+)?/gi;

function capitalisedWordsAt(text: string, at: number, limit: number): string {
  const words: string[] = [];
  const tail = text.slice(at, at + 160).split(/[ \t]+/);
  for (const raw of tail) {
    const word = raw.replace(/[.,;:!?)]+$/, "");
    if (!/^[A-Z][A-Za-z0-9&'.-]*$/.test(word) || words.length === limit) break;
    words.push(word);
    if (word !== raw) break;
  }
  return words.join(" ");
}

function stepSystem(description: string, names: readonly string[]): string | undefined {
  const lower = lowerKeepingOffsets(description);
  for (const name of names) {
    const at = lower.indexOf(name);
    if (at >= 0 && standsAlone(lower, at, name.length)) return description.slice(at, at + name.length);
  }
  for (const match of description.matchAll(STEP_VERB)) {
    const words = capitalisedWordsAt(description, match.index + match[0].length, 3);
    if (words) return words;
  }
  return undefined;
}

// ---- phrases

interface PhraseFamily {
  kind: EntityKind;
  keywords: string[];
  /** Capitalised words allowed before the keyword. */
  before: number;
  minWords: number;
}

const PHRASE_FAMILIES: readonly PhraseFamily[] = [
  {
    kind: "role",
    keywords: (
      "Manager Analyst Accountant Controller Coordinator Specialist Engineer Administrator Admin Assistant Clerk " +
      "Lead Director Officer Representative Rep Agent Bookkeeper Recruiter Owner Supervisor Associate Intern " +
      "Auditor Buyer Planner Dispatcher Technician Consultant CFO CEO COO CTO VP"
    ).split(" "),
    before: 2,
    minWords: 1,
  },
  { kind: "team", keywords: "Team Department Desk Group Ops Operations".split(" "), before: 2, minWords: 2 },
  {
    kind: "deliverable",
    keywords: [
      ..."Report Invoice Statement Reconciliation Summary Spreadsheet Deck Memo Ticket".split(" "),
      "Purchase Order",
      ..."PO Forecast Dashboard Export Checklist Form Contract Proposal Quote Estimate Payroll Ledger".split(" "),
      "Journal Entry",
      ..."Digest Newsletter Package".split(" "),
    ],
    before: 3,
    minWords: 2,
  },
  {
    kind: "metric",
    keywords:
      "KPI Rate Ratio Margin Score Turnaround SLA Backlog Churn Revenue Cost Budget Variance Utilization Uptime NPS CSAT".split(
        " ",
      ),
    before: 2,
    minWords: 2,
  },
];

const LEADING_WORDS = new Set(["The", "A", "An", "Our", "Your", "Each", "Every", "This", "That"]);
const CAPITALISED_WORD = /^[A-Z][A-Za-z0-9&'-]*$/;

/** Up to `limit` capitalised words directly before `at`, separated by single blanks or tabs. */
function capitalisedWordsBefore(text: string, at: number, limit: number): string[] {
  const words: string[] = [];
  let end = at;
  while (words.length < limit) {
    if (end === 0 || (text[end - 1] !== " " && text[end - 1] !== "\t")) break;
    let start = end - 1;
    while (start > 0 && (text[start - 1] === " " || text[start - 1] === "\t")) start--;
    let wordStart = start;
    while (wordStart > 0 && start - wordStart < 40 && !/\s/.test(text[wordStart - 1])) wordStart--;
    const word = text.slice(wordStart, start);
    if (!CAPITALISED_WORD.test(word)) break;
    words.unshift(word);
    end = wordStart;
  }
  return words;
}

function phraseEntities(text: string, add: (entity: ExtractedEntity) => void): void {
  for (const family of PHRASE_FAMILIES) {
    const keyword = new RegExp(`\\b(?:${family.keywords.join("|")})\\b`, "g");
    let hits = 0;
    for (const match of text.matchAll(keyword)) {
      if (hits >= PHRASE_LIMIT) break;
      let words = capitalisedWordsBefore(text, match.index, family.before + 1);
      if (words.length > family.before) continue;
      while (words.length > 0 && LEADING_WORDS.has(words[0])) words = words.slice(1);
      const all = [...words, ...match[0].split(" ")];
      if (all.length > 5 || all.length < family.minWords) continue;
      hits += 1;
      add({ kind: family.kind, name: all.join(" "), quote: sentenceAt(text, match.index), charOffset: match.index });
    }
  }
}

// ---- acronyms

const ACRONYM_AFTER = /\(([A-Z]{2,6})\)/g;
const ACRONYM_BEFORE = /\b([A-Z]{2,6})[ \t]+\(([A-Z][A-Za-z0-9&'-]{0,30}(?:[ \t][^()\n\t ]{1,30}){1,4})\)/g;

function acronymEntities(text: string, add: (entity: ExtractedEntity) => void): void {
  for (const match of text.matchAll(ACRONYM_AFTER)) {
    let words = capitalisedWordsBefore(text, match.index, 5);
    while (words.length > 0 && LEADING_WORDS.has(words[0])) words = words.slice(1);
    if (words.length < 2) continue;
    const longForm = words.join(" ");
    add({
      kind: "term",
      name: match[1],
      aliases: [longForm],
      summary: longForm,
      quote: sentenceAt(text, match.index),
      charOffset: match.index,
    });
  }
  for (const match of text.matchAll(ACRONYM_BEFORE)) {
    add({
      kind: "term",
      name: match[1],
      aliases: [match[2]],
      summary: match[2],
      quote: sentenceAt(text, match.index),
      charOffset: match.index,
    });
  }
}

// ---- goals and policies

const GOAL =
  /\b(?:goals?|objectives?|targets?|aims?|we want to|our mission|success looks like|kpi target|by (?:q[1-4]|end of|eoy))\b/i;
const POLICY =
  /\b(?:must|never|always|required|mandatory|policy|prohibited|not allowed|no later than|within \d{1,4} (?:business )?days?)\b/i;

function statementEntities(lines: readonly Line[], add: (entity: ExtractedEntity) => void): void {
  let goals = 0;
  let policies = 0;
  for (const line of lines) {
    const text = line.text.trim();
    if (text.length < 20 || text.length > 240) continue;
    let kind: EntityKind | null = null;
    if (GOAL.test(text)) kind = goals++ < STATEMENT_LIMIT ? "goal" : null;
    else if (POLICY.test(text)) kind = policies++ < STATEMENT_LIMIT ? "policy" : null;
    if (!kind) continue;
    add({
      kind,
      name: text.slice(0, 80),
      summary: text,
      quote: quoteForm(text),
      charOffset: line.offset + line.text.indexOf(text[0]),
      inferred: true,
    });
  }
}

// ---- the pass

function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  let offset = 0;
  for (const line of text.split("\n")) {
    lines.push({ text: line, offset });
    offset += line.length + 1;
  }
  return lines;
}

/** A quote is never a sentence that held a masked secret: the mask says what was there. */
const holdsMask = (quote: string) => quote.includes(REDACTED_MARK);

const withoutExtension = (name: string) => name.replace(/\.[^.\\/]{1,10}$/, "");

/** What the prepass of one document reads, as one record (it crosses to the extraction worker). */
export interface PrepassInput {
  documentId: string;
  documentName: string;
  text: string;
  hash: string;
  knownSystems: string[];
  now: number;
}

export const prepassOf = (input: PrepassInput): DocumentExtract =>
  prepassExtract(input.documentId, input.documentName, input.text, input.hash, input.knownSystems, input.now);

export function prepassExtract(
  documentId: string,
  documentName: string,
  text: string,
  hash: string,
  knownSystems: Iterable<string>,
  now: number,
): DocumentExtract {
  const lines = splitLines(text);
  const entities: ExtractedEntity[] = [];
  const seen = new Set<string>();
  const add = (entity: ExtractedEntity) => {
    const key = `${entity.kind}|${normaliseName(entity.name)}`;
    if (normaliseName(entity.name).length < 2 || seen.has(key) || holdsMask(entity.quote)) return;
    seen.add(key);
    entities.push(entity);
  };
  const systemNames = [...new Set([...knownSystems, ...SYSTEM_VOCABULARY].map((n) => n.toLowerCase()))].filter(
    (n) => n.length >= 3,
  );
  const processes: ExtractedProcess[] = [];
  const baseName = withoutExtension(documentName);

  let heading: { title: string; offset: number } | null = null;
  let run: StepLine[] = [];
  const closeRun = () => {
    if (run.length >= 3) {
      const last = run[run.length - 1];
      const from = heading?.offset ?? run[0].offset;
      const cadence = detectCadence(text.slice(from, last.offset + last.quote.length));
      const steps: ExtractedStep[] = run.map((step) => ({
        description: step.description,
        systemName: stepSystem(step.description, systemNames),
        ...(holdsMask(step.quote) ? {} : { quote: quoteForm(step.quote) }),
        charOffset: step.offset,
      }));
      const quote = quoteForm(heading?.title ?? run[0].quote);
      processes.push({
        name: (heading?.title ?? `Procedure in ${baseName}`).slice(0, 96),
        purpose: heading ? `${heading.title} as documented in ${documentName}` : "",
        trigger: cadence ? `${cadence} (from "${documentName}")` : "manual",
        cadence,
        steps,
        inputs: [],
        outputs: [],
        systems: [...new Set(steps.flatMap((step) => (step.systemName ? [step.systemName] : [])))],
        owners: [],
        successCriteria: [],
        risks: [],
        quote: holdsMask(quote) ? "" : quote,
        charOffset: heading?.offset ?? run[0].offset,
        inferred: heading === null,
      });
    }
    run = [];
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const title = headingOf(lines, i);
    if (title !== null) {
      closeRun();
      heading = { title, offset: line.offset + Math.max(0, line.text.indexOf(title)) };
      if (isProcessHeading(title))
        add({ kind: "process", name: title, quote: quoteForm(title), charOffset: heading.offset });
      continue;
    }
    const step = stepLine(line);
    if (step) {
      run.push(step);
      continue;
    }
    if (line.text.trim() === "" && run.length > 0) {
      let next = i + 1;
      while (next < lines.length && lines[next].text.trim() === "") next++;
      if (next < lines.length && stepLine(lines[next]) && headingOf(lines, next) === null) continue;
    }
    closeRun();
  }
  closeRun();

  const lower = lowerKeepingOffsets(text);
  for (const name of systemNames) {
    const at = lower.indexOf(name);
    if (at < 0 || !standsAlone(lower, at, name.length)) continue;
    add({ kind: "system", name: text.slice(at, at + name.length), quote: sentenceAt(text, at), charOffset: at });
  }
  for (const match of text.matchAll(/\bhttps?:\/\/[^\s"'<>()[\]]{1,2048}/gi)) {
    const host = /^https?:\/\/(?:[^@/?#\s]{0,256}@)?([^/?#:@\s]{1,253})/i
      .exec(match[0])?.[1]
      .toLowerCase()
      .replace(/^www\./, "");
    if (!host) continue;
    add({
      kind: "system",
      name: host,
      aliases: [match[0].slice(0, 120)],
      quote: sentenceAt(text, match.index),
      charOffset: match.index,
    });
  }
  phraseEntities(text, add);
  acronymEntities(text, add);
  statementEntities(lines, add);

  return { documentId, hash, level: "prepass", entities, processes, createdAt: now };
}
