// Finds the kinds of work a goal describes and builds the planner's playbook block from them.

import {
  SCOUT_INTENT_DEFAULT_COLOR,
  SCOUT_INTENT_GENERAL_LABEL,
  SCOUT_INTENTS,
  type ScoutIntent,
} from "./scoutIntentCatalogue";

export interface ScoutIntentMatch {
  intent: ScoutIntent;
  position: number;
  matchedText: string;
}

export interface ScoutIntentBlockOptions {
  framing?: "compile" | "enrichment";
  scope?: "host" | "environment";
}

function escapePattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
}

const TRIGGER_PATTERNS: ReadonlyMap<ScoutIntent, readonly RegExp[]> = new Map(
  SCOUT_INTENTS.map((intent) => [intent, intent.triggers.map((t) => new RegExp(`\\b${escapePattern(t)}\\b`, "i"))]),
);

/** Intents whose triggers appear in the text as whole words, ordered by where they first appear. */
export function detectScoutIntents(
  text: string,
  catalogue: readonly ScoutIntent[] = SCOUT_INTENTS,
): ScoutIntentMatch[] {
  if (typeof text !== "string" || text.trim() === "") return [];
  const matches: ScoutIntentMatch[] = [];
  for (const intent of catalogue) {
    const patterns =
      TRIGGER_PATTERNS.get(intent) ?? intent.triggers.map((t) => new RegExp(`\\b${escapePattern(t)}\\b`, "i"));
    let best: RegExpExecArray | null = null;
    for (const pattern of patterns) {
      const found = pattern.exec(text);
      if (found && (best === null || found.index < best.index)) best = found;
    }
    if (best) matches.push({ intent, position: best.index, matchedText: best[0] });
  }
  // Array sort is stable, so equal positions keep catalogue order.
  return matches.sort((a, b) => a.position - b.position);
}

/** Detection over several texts (a conversation), joined line by line. */
export function detectScoutIntentsInTexts(texts: readonly (string | undefined | null)[]): ScoutIntentMatch[] {
  const joined = texts.filter((t): t is string => typeof t === "string" && t.trim() !== "").join("\n");
  return detectScoutIntents(joined);
}

/** Chip of the goal box: the first intent themes it; without one it reads GENERAL. */
export function scoutIntentTheme(matches: readonly ScoutIntentMatch[]): { label: string; color: string } {
  const first = matches[0];
  return first
    ? { label: first.intent.label, color: first.intent.color }
    : { label: SCOUT_INTENT_GENERAL_LABEL, color: SCOUT_INTENT_DEFAULT_COLOR };
}

const COMPILE_HEADER = "## [SCOUT_INTENTS] (detected order — apply guidance in sequence; first intent is primary)";
const ENRICHMENT_HEADER =
  "## [SCOUT_INTENT_ENRICHMENT] (detected order — apply ONLY as supporting context; the user's mission plan and goal remain authoritative and must not be overridden by these snippets)";

export const WORKSPACE_SHELL_REPLACEMENT =
  "- (Not available in a Private Workspace — shell/exec/code are refused here; plan a page-content step or a host_bridge request.)";

export const WORKSPACE_SHELL_NOTE =
  "Note: inside a Private Workspace, any playbook line above that recommends the `shell`, `exec` or `code` action, `corvanthe-cmd`, `cmd /c` or a terminal does not apply — use page-content steps or a host_bridge request instead.";

const SHELL_ADVICE = /`(?:shell|code|exec)`|corvanthe-cmd|cmd \/c|terminal|powershell/i;

// Only playbook bullets are advice; the "### Intent:" heading keeps the playbook recognisable.
function workspaceSnippet(snippet: string): string {
  return snippet
    .split("\n")
    .map((line) => (line.startsWith("- ") && SHELL_ADVICE.test(line) ? WORKSPACE_SHELL_REPLACEMENT : line))
    .join("\n");
}

/** The planner prompt block for the detected intents, or undefined when there are none. */
export function buildScoutIntentBlock(
  matches: readonly ScoutIntentMatch[],
  options: ScoutIntentBlockOptions = {},
): string | undefined {
  if (matches.length === 0) return undefined;
  const framing = options.framing ?? "compile";
  const inWorkspace = options.scope === "environment";
  const lines = [framing === "enrichment" ? ENRICHMENT_HEADER : COMPILE_HEADER];
  matches.forEach((match, i) => {
    lines.push(`- ${i + 1}. **${match.intent.label}** (\`${match.intent.id}\`) — matched: "${match.matchedText}"`);
  });
  const snippets = matches.map((m) =>
    inWorkspace ? workspaceSnippet(m.intent.contextSnippet) : m.intent.contextSnippet,
  );
  const block = `${lines.join("\n")}\n\n${snippets.join("\n\n")}`;
  return inWorkspace ? `${block}\n\n${WORKSPACE_SHELL_NOTE}` : block;
}
