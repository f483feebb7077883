// What a restore asks before it changes what the user would not expect a merge to change — whose
// API keys pay for the prompts, the Tailor model and the world model it replaces — and the privacy
// settings whose change its answer names. Pure: the view shows the texts and answers.

import type { KeyStorageKind } from "../settings/settingsService";

export type RestoreQuestion =
  | { kind: "host"; host: string }
  | { kind: "keys"; providers: string[] }
  /** `documents` when a non-empty organisation model would be replaced; `worldModel` likewise. */
  | { kind: "replace"; documents?: number; worldModel: boolean };

const PROVIDER_LABELS: Record<string, string> = {
  google: "Google",
  anthropic: "Anthropic",
  openai: "OpenAI",
  openCodeGo: "OpenCode Go",
  openRouter: "OpenRouter",
  corvanthe: "Corvanthe",
  openAiCompatible: "OpenAI-compatible server",
};

export const providerLabel = (name: string): string => PROVIDER_LABELS[name] ?? name;

export function restoreQuestionText(question: RestoreQuestion): string {
  switch (question.kind) {
    case "host":
      return `Send model calls to ${question.host}?`;
    case "keys":
      return `This backup holds API keys for: ${question.providers.map(providerLabel).join(", ")}. Use them in place of yours?`;
    case "replace": {
      const tailor = question.documents !== undefined ? `your Tailor model (${question.documents} documents)` : "";
      const world = question.worldModel ? "your desktop world model" : "";
      const both = tailor && world;
      return `This backup replaces ${[tailor, world].filter(Boolean).join(" and ")}. Replace ${both ? "them" : "it"}?`;
    }
  }
}

/** How long restored keys last where they are kept, as the answer line says it. */
export const RESTORED_KEYS_LAST: Record<KeyStorageKind, string> = {
  protected: "",
  session: " (kept until Halyx closes)",
  page: " (kept in this page's memory only)",
};

/**
 * The settings that decide what leaves the machine, to whom, or what runs unwatched: where prompts
 * go (routing), what they carry (Tailor's cloud use and matrix, screens, vision clicks), the browser
 * debugging door, and how strictly steps are checked.
 */
export const PRIVACY_FIELDS = [
  "tailor.cloudAllowed",
  "tailor.injectOrgMatrix",
  "tailor.describeTourScreens",
  "tailor.learnFromUse",
  "browserAutomation.cdpEnabled",
  "automation.visionClick",
  "modelRouting.planning",
  "modelRouting.vision",
  "modelRouting.reasoning",
  "modelRouting.override",
  "verification.enforcement",
  "verification.policy",
  "worldModel.enabled",
] as const;

function at(record: Record<string, unknown>, path: string): unknown {
  const [section, field] = path.split(".");
  const value = record[section];
  return typeof value === "object" && value !== null ? (value as Record<string, unknown>)[field] : undefined;
}

/** The privacy fields whose value differs between two settings records. */
export function changedPrivacyFields(before: Record<string, unknown>, after: Record<string, unknown>): string[] {
  return PRIVACY_FIELDS.filter((path) => JSON.stringify(at(before, path)) !== JSON.stringify(at(after, path)));
}
