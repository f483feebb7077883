// Decides, without a model, whether one action has consequences the user should confirm.

import { isPlainObject, isText, type PlanElementDescriptor } from "./planTypes";

export type ConsequenceCategory =
  "send" | "submit" | "delete" | "payment" | "publish" | "auth" | "destructive_nav" | "destructive_shell";

export interface ConsequenceInput {
  actionType: string;
  params?: Record<string, unknown>;
  elementAnchor?: PlanElementDescriptor;
}

export interface ConsequenceResult {
  consequential: boolean;
  category?: ConsequenceCategory;
  reason?: string;
  taxonomyVersion: 1;
}

interface CategoryPattern {
  category: ConsequenceCategory;
  pattern: RegExp;
}

/** Whole-word alternation; a blank in a phrase stands for any run of white space. Longer phrases first. */
function wordPattern(phrases: readonly string[]): RegExp {
  const sorted = [...phrases].sort((a, b) => b.length - a.length);
  const body = sorted.map((p) => p.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&").replace(/ /g, "\\s+")).join("|");
  return new RegExp(`\\b(?:${body})\\b`, "i");
}

const CLICK_PATTERNS: readonly CategoryPattern[] = [
  {
    category: "send",
    pattern: wordPattern(["send", "send all", "send now", "send email", "send message", "reply all"]),
  },
  {
    category: "submit",
    pattern: wordPattern(["submit", "place order", "complete order", "apply changes", "finish", "confirm"]),
  },
  {
    category: "delete",
    pattern: wordPattern([
      "delete",
      "remove",
      "discard",
      "erase",
      "clear all",
      "empty trash",
      "empty recycle",
      "uninstall",
      "format",
      "reset to factory",
    ]),
  },
  {
    category: "payment",
    pattern: wordPattern([
      "pay",
      "pay now",
      "purchase",
      "buy now",
      "checkout",
      "check out",
      "transfer",
      "wire",
      "donate",
      "subscribe",
    ]),
  },
  {
    category: "publish",
    pattern: wordPattern(["publish", "post", "share", "tweet", "broadcast", "go live", "make public"]),
  },
  {
    category: "auth",
    pattern: /\b(?:sign\s*out|log\s*out|logout|deactivate|close\s+account|revoke)\b/i,
  },
];

const NAVIGATION_PATTERNS: readonly CategoryPattern[] = [
  { category: "destructive_nav", pattern: wordPattern(["logout", "signout", "sign-out"]) },
  { category: "payment", pattern: wordPattern(["checkout", "payment", "billing/pay", "billing/confirm"]) },
];

const DESTRUCTIVE_COMMANDS: readonly RegExp[] = [
  /\brm\s+-(?:rf|r)\b/i,
  /\brmdir\b/i,
  /\bdel\s+\/[sq]\b/i,
  /\bformat\s+[a-z]:/i,
  /\brd\s+\/s\b/i,
  /\bRemove-Item\b[^\r\n]*?-(?:Recurse|Force)\b/i,
];

const CLICK_PARAM_KEYS = ["description", "label", "target", "element", "name"] as const;

/** btnSendMessage reads "btn Send Message"; delete_all-items reads "delete all items". */
function prepareTargetText(text: string): string {
  return text.replace(/([a-z0-9])([A-Z])/g, "$1 $2").replace(/[_-]+/g, " ");
}

function firstText(params: Record<string, unknown>, keys: readonly string[]): string | undefined {
  const key = keys.find((name) => isText(params[name]));
  return key === undefined ? undefined : (params[key] as string);
}

function consequential(category: ConsequenceCategory, reason: string): ConsequenceResult {
  return { consequential: true, category, reason, taxonomyVersion: 1 };
}

export function classifyConsequence(input: ConsequenceInput): ConsequenceResult {
  const none: ConsequenceResult = { consequential: false, taxonomyVersion: 1 };
  const action = typeof input.actionType === "string" ? input.actionType.toLowerCase() : "";
  const params = isPlainObject(input.params) ? input.params : {};

  if (action === "click" || action === "tap" || action === "press") {
    const anchor = isPlainObject(input.elementAnchor) ? input.elementAnchor : {};
    const texts = [anchor.name, anchor.automationId, ...CLICK_PARAM_KEYS.map((key) => params[key])].filter(isText);
    for (const text of texts) {
      const prepared = prepareTargetText(text);
      for (const { category, pattern } of CLICK_PATTERNS) {
        const match = pattern.exec(prepared);
        if (match) return consequential(category, `target "${prepared}" matched ${category} pattern ("${match[0]}")`);
      }
    }
    return none;
  }

  if (action === "navigate") {
    const address = firstText(params, ["url", "href", "target", "command"]);
    if (address === undefined) return none;
    for (const { category, pattern } of NAVIGATION_PATTERNS) {
      const match = pattern.exec(address);
      if (match)
        return consequential(category, `navigation to "${address}" matched ${category} pattern ("${match[0]}")`);
    }
    return none;
  }

  if (action === "code" || action === "shell" || action === "exec") {
    const command = firstText(params, ["command", "code", "script"]);
    if (command === undefined) return none;
    for (const pattern of DESTRUCTIVE_COMMANDS) {
      const match = pattern.exec(command);
      if (match) return consequential("destructive_shell", `command matched destructive pattern ("${match[0]}")`);
    }
  }
  return none;
}

export interface ClassifiableStep {
  action: string;
  params?: Record<string, unknown>;
  elementAnchor?: PlanElementDescriptor;
}

/** True when any step of a plan or recording would be consequential. */
export function hasConsequentialStep(steps: readonly ClassifiableStep[]): boolean {
  return steps.some(
    (step) =>
      classifyConsequence({ actionType: step.action, params: step.params, elementAnchor: step.elementAnchor })
        .consequential,
  );
}
