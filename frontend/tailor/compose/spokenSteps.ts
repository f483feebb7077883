// Steps in spoken or typed prose: sentences cut at sequence connectors ("then", "after that"),
// leading fillers dropped, and a step kept when it reads like an action.

export interface SpokenSegment {
  atMs: number;
  text: string;
  boundary?: boolean;
}

export interface SpokenStep {
  text: string;
  atMs: number;
}

export interface SpokenSteps {
  steps: SpokenStep[];
  cues: number;
  structured: boolean;
}

export const MAX_SPOKEN_STEPS = 40;
const MAX_STEP_CHARS = 240;
const FILLER_ROUNDS = 4;

const CONNECTOR =
  /(?:,\s*|\s+)(?:and then|then|after that|afterwards|after which|once (?:that's|that is|it's|it is) (?:done|finished|open|loaded|ready)|when (?:that's|it's) (?:done|finished))\b|,\s*(?=(?:next|finally|lastly|last)\b)/gi;

/** Whether a text holds a sequence connector (a title must not). */
export const hasSequenceConnector = (text: string) => new RegExp(CONNECTOR.source, "i").test(text);

const FILLER =
  /^(?:so now|and now|after that|to start|to begin|step\s*\d+|afterwards|firstly|secondly|thirdly|first|second|third|fourth|next|then|finally|lastly|last|so|and|okay|ok|alright|um|uh|well|now)\b[,:.]?\s*/i;
const ORDER_WORD = /^(?:first|second|third|next|finally|then)\b/i;

const ACTION_VERBS =
  "open go navigate click select choose pick export import download upload send email e-mail forward reply copy paste " +
  "cut log sign check review verify confirm update create make build fill enter type save run pull push post file " +
  "submit approve reject reconcile compare match print schedule move rename attach share add remove delete search " +
  "find look filter sort refresh close launch start finish drag drop set change edit write draft prepare record note " +
  "mark tag assign notify call message ping book order pay invoice bill transfer merge split format convert scan sync " +
  "back archive clean tidy summarize summarise";
const ACTION = new RegExp(
  `^(?:(?:i|we|you)\\s+)?(?:(?:usually|normally|always|then|just)\\s+)?(?:${ACTION_VERBS.split(" ").join("|")})\\b`,
  "i",
);

export const beginsWithActionVerb = (text: string) => ACTION.test(text.trim());

function stripFillers(piece: string): string {
  let text = piece.trim();
  for (let round = 0; round < FILLER_ROUNDS; round++) {
    const next = text.replace(FILLER, "");
    if (next === text) break;
    text = next.trim();
  }
  return text.replace(/[\s.,;:!?]+$/, "");
}

function keepsAsStep(text: string): boolean {
  const words = text.split(/\s+/).filter(Boolean).length;
  if (words < 2 || text.length > MAX_STEP_CHARS) return false;
  return words > 2 || beginsWithActionVerb(text);
}

export function recognizeSpokenSteps(
  segments: readonly SpokenSegment[],
  { pausesAreBoundaries = false }: { pausesAreBoundaries?: boolean } = {},
): SpokenSteps {
  const steps: SpokenStep[] = [];
  let cues = 0;
  segments
    .filter((segment) => segment.text.trim() !== "")
    .forEach((segment, index) => {
      if (segment.boundary || (pausesAreBoundaries && index > 0)) cues += 1;
      for (const sentence of segment.text.split(/(?<=[.!?])\s+|\n+/)) {
        const pieces = sentence.split(CONNECTOR).filter((piece) => piece !== undefined);
        cues += pieces.length - 1;
        for (const piece of pieces) {
          if (ORDER_WORD.test(piece.trim())) cues += 0.5;
          const text = stripFillers(piece);
          if (keepsAsStep(text) && steps.length < MAX_SPOKEN_STEPS) steps.push({ text, atMs: segment.atMs });
        }
      }
    });
  const actionSteps = steps.filter((step) => beginsWithActionVerb(step.text)).length;
  if (actionSteps >= 3) cues += actionSteps;
  return { steps, cues, structured: steps.length >= 3 && cues >= 2 };
}

/** The first sentence as a title, or the fallback when it is empty or a sequence. */
export function titleFromText(text: string, fallback: string): string {
  const sentence = (text.trim().split(/(?<=[.!?])\s+|\n/)[0] ?? "")
    .trim()
    .replace(/[.!?:]+$/, "")
    .trim();
  if (!sentence || hasSequenceConnector(sentence)) return fallback;
  const words = sentence.split(/\s+/);
  const title = words.length <= 10 && sentence.length <= 80 ? sentence : `${words.slice(0, 8).join(" ").slice(0, 72)}…`;
  return title.charAt(0).toUpperCase() + title.slice(1);
}
