// The model prompts of the phase output capture, and the schema all of its model calls share.

export const OUTPUT_STRUCTURE_SCHEMA = {
  type: "object",
  properties: {
    extracted: { type: "object", additionalProperties: { type: "string" } },
    rawSummary: { type: "string" },
    confidence: { type: "number" },
  },
  required: ["extracted", "confidence"],
};

export interface PromptFacts {
  phaseLabel: string;
  goal: string;
  storageKey: string;
  format: string;
  priorOutputs: string;
  validation?: string;
}

const RETURN_VISION =
  'Return JSON only with keys: "extracted" (object string key -> string value), "rawSummary" (string), "confidence" (0-1 number).';

function visionPrompt(first: string, f: PromptFacts): string {
  return [
    first,
    "",
    `Phase: "${f.phaseLabel}"`,
    `Mission goal: "${f.goal}"`,
    `Storage key: "${f.storageKey}"`,
    `Output format requested: ${f.format}`,
    "Prior phase outputs (may be empty):",
    f.priorOutputs || "(none)",
    "",
    f.validation ? `Validation: ${f.validation}` : "",
    "",
    RETURN_VISION,
  ].join("\n");
}

export const hostVisionPrompt = (f: PromptFacts) =>
  visionPrompt("You are extracting structured data after a workflow phase completed.", f);

export const workspaceVisionPrompt = (f: PromptFacts) =>
  visionPrompt(
    "You are extracting structured data from a screenshot of a Private Workspace page after a workflow phase completed. The image shows PAGE CONTENT only — never browser menus or system dialogs.",
    f,
  );

function textPrompt(first: string, f: PromptFacts, text: string, source: "page" | "clipboard"): string {
  return [
    first,
    "",
    `Phase: "${f.phaseLabel}"`,
    `Mission goal: "${f.goal}"`,
    `Storage key: "${f.storageKey}"`,
    `Output format requested: ${f.format}`,
    ...(f.validation ? [`Validation: ${f.validation}`] : []),
    ...(source === "page" ? ["Captured page text:"] : ["", "Captured clipboard text:"]),
    '"""',
    text,
    '"""',
    "",
    `Return JSON only with keys: "extracted" (object string key -> string value — only the requested data, values copied exactly from the ${
      source === "page" ? "page" : "text"
    }), "rawSummary" (ONE short sentence), "confidence" (0-1 number).`,
  ].join("\n");
}

export const workspacePageTextPrompt = (f: PromptFacts, text: string) =>
  textPrompt(
    "Extract structured data from text captured from a Private Workspace page after a workflow phase completed.",
    f,
    text,
    "page",
  );

export const clipboardPrompt = (f: PromptFacts, text: string) =>
  textPrompt(
    "Extract structured data from text captured off the clipboard after a workflow phase completed.",
    f,
    text,
    "clipboard",
  );

export const inferencePrompt = (f: PromptFacts, reason: string) =>
  [
    "Infer structured outputs for a completed workflow phase (no screenshot was available).",
    "",
    `Phase: "${f.phaseLabel}"`,
    `Goal: "${f.goal}"`,
    `Storage key: "${f.storageKey}"`,
    `Format: ${f.format}`,
    "Prior outputs:",
    f.priorOutputs || "(none)",
    `Note: ${reason}`,
    "",
    'Return JSON: { "extracted": { "key": "value" }, "rawSummary": "string", "confidence": 0.5 }',
  ].join("\n");
