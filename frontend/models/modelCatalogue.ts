// The model catalogue of the pickers: the runtime's text modes, the fixed cloud and in-browser
// rows, and the rows of the user's OpenAI-compatible server.

import { normalizeCompatBaseUrl } from "../settings/baseUrls";
import type { RuntimeModeRecord } from "./runtime/modesAndClasses";
import { RUNTIME_MODES, producesText, type RuntimeAvailability } from "./runtimeModes";

export { normalizeCompatBaseUrl };

export type ProviderId =
  "google" | "anthropic" | "openai" | "openrouter" | "opencode-go" | "openai-compatible" | "webllm" | "corvanthe";

export interface CatalogueRow {
  id: string;
  label: string;
  provider: ProviderId;
  description: string;
  pinInOverride?: boolean;
  wireFormat?: "openai" | "anthropic";
  reasoningCapable?: boolean;
  mlcModelId?: string;
  vramMb?: number;
  contextWindow?: number;
  runtimeMode?: boolean;
  corvantheAvailability?: RuntimeAvailability;
  corvantheWhy?: string;
  /** Set when the in-browser engine cannot run this row here: the row shows why and cannot be chosen. */
  unavailableReason?: string;
}

/** Why the in-browser engine cannot run a model (by its engine model id), or null. */
export type LocalModelCheck = (engineModelId: string) => string | null;

export const PROVIDER_LABELS: Record<ProviderId, string> = {
  google: "Google · Gemini",
  anthropic: "Anthropic · Claude",
  openai: "OpenAI · GPT",
  "opencode-go": "OpenCode Go · Open models",
  openrouter: "OpenRouter · Multi-vendor",
  webllm: "Local · in-browser (WebGPU)",
  corvanthe: "Corvanthe Runtime · routing modes",
  "openai-compatible": "OpenAI-compatible endpoint",
};

const RUNTIME_CONTEXT = 1048576;

const runtimeRows: CatalogueRow[] = RUNTIME_MODES.filter((m) => producesText(m.class)).map((m) => ({
  id: m.id,
  label: m.name,
  provider: "corvanthe",
  description: m.description,
  runtimeMode: true,
  contextWindow: RUNTIME_CONTEXT,
  ...(m.id === "corvanthe/auto" ? { pinInOverride: true } : {}),
}));

type Fixed = [id: string, label: string, description: string, extra?: Partial<CatalogueRow>];
const rows = (provider: ProviderId, list: Fixed[]): CatalogueRow[] =>
  list.map(([id, label, description, extra]) => ({ id, label, provider, description, ...extra }));
const pin = { pinInOverride: true };

const fixedRows: CatalogueRow[] = [
  ...rows("google", [
    ["gemini-3.5-flash", "Gemini 3.5 Flash", "Latest stable Flash · fast, vision, low cost"],
    ["gemini-3.1-pro-preview", "Gemini 3.1 Pro (preview)", "Strongest Gemini reasoning · vision"],
    ["gemini-3.1-flash-preview", "Gemini 3.1 Flash (preview)", "Fast preview Flash · vision"],
    ["gemini-3-pro-preview", "Gemini 3 Pro (preview)", "Deep reasoning · long context"],
    ["gemini-3-flash-preview", "Gemini 3 Flash (preview)", "Fast · vision · search grounding"],
    ["gemini-2.5-flash", "Gemini 2.5 Flash", "Proven Flash · vision, low cost"],
    ["gemini-2.5-flash-lite-preview-09-25", "Gemini 2.5 Flash Lite", "Cheapest Gemini · quick checks"],
  ]),
  ...rows("anthropic", [
    ["claude-fable-5", "Claude Fable 5", "Newest Claude · planning and long reasoning"],
    ["claude-opus-4-8", "Claude Opus 4.8", "Top Claude · careful plans"],
    ["claude-opus-4-7", "Claude Opus 4.7", "Strong planning · vision"],
    ["claude-opus-4-6", "Claude Opus 4.6", "Strong planning · vision"],
    ["claude-sonnet-4-6", "Claude Sonnet 4.6", "Balanced speed and quality · vision"],
    ["claude-opus-4-5-20251101", "Claude Opus 4.5", "Earlier Opus · stable"],
    ["claude-sonnet-4-5-20250929", "Claude Sonnet 4.5", "Earlier Sonnet · stable"],
  ]),
  ...rows("openai", [
    ["gpt-5.6", "GPT-5.6 (Sol alias)", "Newest GPT · general default", pin],
    ["gpt-5.6-sol", "GPT-5.6 Sol", "Highest quality GPT-5.6", pin],
    ["gpt-5.6-terra", "GPT-5.6 Terra", "Balanced GPT-5.6", pin],
    ["gpt-5.6-luna", "GPT-5.6 Luna", "Fast, low-cost GPT-5.6", pin],
    ["gpt-5.5-2026-04-23", "GPT-5.5", "Dated GPT-5.5 snapshot"],
    ["gpt-5.4-pro", "GPT-5.4 Pro", "Extra reasoning effort"],
    ["gpt-5.4", "GPT-5.4", "General purpose · vision"],
    ["gpt-5.4-pro-2026-03-05", "GPT-5.4 Pro (2026-03-05)", "Dated Pro snapshot"],
    ["gpt-5.4-2026-03-05", "GPT-5.4 (2026-03-05)", "Dated snapshot"],
    ["gpt-5.2", "GPT-5.2", "Earlier GPT-5 · stable"],
    ["gpt-5.1", "GPT-5.1", "Earlier GPT-5 · stable"],
    ["gpt-5", "GPT-5", "First GPT-5"],
    ["gpt-4o", "GPT-4o", "Fast multimodal classic"],
    ["gpt-4o-mini", "GPT-4o mini", "Cheapest GPT · quick checks"],
  ]),
  ...rows("opencode-go", [
    ["opencode-go/qwen3.6-plus", "Qwen3.6 Plus (Go)", "General open model · OpenAI shape", { wireFormat: "openai" }],
    [
      "opencode-go/kimi-k3",
      "Kimi K3 (Go)",
      "Reasoning · OpenAI shape",
      { wireFormat: "openai", reasoningCapable: true, pinInOverride: true },
    ],
    ["opencode-go/kimi-k2.6", "Kimi K2.6 (Go)", "Agentic coding · OpenAI shape", { wireFormat: "openai" }],
    ["opencode-go/deepseek-v4-pro", "DeepSeek V4 Pro (Go)", "Deep reasoning · OpenAI shape", { wireFormat: "openai" }],
    ["opencode-go/deepseek-v4-flash", "DeepSeek V4 Flash (Go)", "Fast · OpenAI shape", { wireFormat: "openai" }],
    ["opencode-go/glm-5.2", "GLM 5.2 (Go)", "General · OpenAI shape", { wireFormat: "openai" }],
    ["opencode-go/glm-5.1", "GLM 5.1 (Go)", "General · OpenAI shape", { wireFormat: "openai" }],
    ["opencode-go/minimax-m3", "MiniMax M3 (Go)", "Long context · OpenAI shape", { wireFormat: "openai" }],
    [
      "opencode-go/minimax-m2.7",
      "MiniMax M2.7 (Go)",
      "Long-context coding · 200K · Anthropic shape",
      { wireFormat: "anthropic" },
    ],
    ["opencode-go/mimo-v2.5", "MiMo V2.5 (Go)", "Compact · OpenAI shape", { wireFormat: "openai" }],
    ["opencode-go/mimo-v2.5-pro", "MiMo V2.5 Pro (Go)", "Stronger MiMo · OpenAI shape", { wireFormat: "openai" }],
  ]),
  ...rows("openrouter", [
    [
      "moonshotai/kimi-k3",
      "Kimi K3 (OpenRouter)",
      "Reasoning · multi-vendor",
      { reasoningCapable: true, pinInOverride: true },
    ],
    ["google/gemma-4-31b-it:free", "Gemma 4 31B (free)", "Open Gemma · free tier"],
    ["google/gemma-4-26b-a4b-it", "Gemma 4 26B A4B", "Open Gemma · mixture of experts"],
    ["google/gemma-4-4b-it", "Gemma 4 4B", "Small open Gemma"],
    ["mistralai/mistral-large-2512", "Mistral Large 2512", "Mistral's large model"],
    ["stepfun/step-3.5-flash", "Step 3.5 Flash", "Fast multi-vendor option"],
    [
      "nvidia/nemotron-3-super-120b-a12b:free",
      "Nemotron 3 Super (free)",
      "Reasoning · free tier",
      { reasoningCapable: true },
    ],
    [
      "nvidia/nemotron-3-nano-omni-30b-a3b-reasoning:free",
      "Nemotron 3 Nano Omni (free)",
      "Small reasoning · free tier",
      { reasoningCapable: true },
    ],
  ]),
  ...rows("webllm", [
    [
      "webllm/Qwen2.5-3B-Instruct-q4f16_1-MLC",
      "Qwen2.5 3B (Local)",
      "Runs in the app on WebGPU · ~2.5 GB",
      { mlcModelId: "Qwen2.5-3B-Instruct-q4f16_1-MLC", vramMb: 2505, contextWindow: 4096 },
    ],
    [
      "webllm/Qwen2.5-7B-Instruct-q4f16_1-MLC",
      "Qwen2.5 7B (Local)",
      "Runs in the app on WebGPU · ~5 GB",
      { mlcModelId: "Qwen2.5-7B-Instruct-q4f16_1-MLC", vramMb: 5107, contextWindow: 4096 },
    ],
  ]),
];

export const MODEL_CATALOGUE: readonly CatalogueRow[] = [...runtimeRows, ...fixedRows];

/** The in-browser rows marked with the reason the engine cannot run them here. */
export function withLocalAvailability(list: readonly CatalogueRow[], check: LocalModelCheck): CatalogueRow[] {
  return list.map((row) => {
    if (row.provider !== "webllm") return row;
    const reason = check(row.mlcModelId ?? row.id.replace(/^webllm\//i, ""));
    return reason ? { ...row, unavailableReason: reason } : row;
  });
}

/** A row's name in the pickers, with the reason when it cannot run here. */
export function pickerRowLabel(row: CatalogueRow): string {
  return row.unavailableReason ? `${row.label} — not available here: ${row.unavailableReason}` : row.label;
}

export function findCatalogueRow(id: string): CatalogueRow | undefined {
  return MODEL_CATALOGUE.find((row) => row.id === id);
}

export function withRuntimeModes(
  list: readonly CatalogueRow[],
  modes?: readonly RuntimeModeRecord[] | null,
): CatalogueRow[] {
  const live = (modes ?? []).filter((m) => producesText(m.class));
  if (live.length === 0) return [...list];
  const fresh: CatalogueRow[] = live.map((m) => {
    const row: CatalogueRow = {
      id: m.id,
      label: m.name,
      provider: "corvanthe",
      description: m.description || (findCatalogueRow(m.id)?.description ?? ""),
      runtimeMode: true,
      contextWindow: RUNTIME_CONTEXT,
      corvantheAvailability: m.availability,
    };
    if (m.id === "corvanthe/auto") row.pinInOverride = true;
    if (m.why) row.corvantheWhy = m.why;
    return row;
  });
  const at = list.findIndex((r) => r.provider === "corvanthe");
  const rest = list.filter((r) => r.provider !== "corvanthe");
  const insertAt = at < 0 ? rest.length : at;
  return [...rest.slice(0, insertAt), ...fresh, ...rest.slice(insertAt)];
}

export function withCompatRows(list: readonly CatalogueRow[], compat: readonly CatalogueRow[]): CatalogueRow[] {
  const rest = list.filter((r) => r.provider !== "openai-compatible");
  if (compat.length === 0) return rest.length === list.length ? [...list] : rest;
  let lastRuntime = -1;
  rest.forEach((r, i) => {
    if (r.provider === "corvanthe") lastRuntime = i;
  });
  return [...rest.slice(0, lastRuntime + 1), ...compat, ...rest.slice(lastRuntime + 1)];
}

/** The pickers' list (settings dialog): runtime modes and compatible rows in place. */
export function assembleModelCatalogue(
  modes?: readonly RuntimeModeRecord[] | null,
  compat: readonly CatalogueRow[] = [],
): CatalogueRow[] {
  return withCompatRows(withRuntimeModes(MODEL_CATALOGUE, modes), compat);
}

/** The header's override picker: the same list with pinned rows first. */
export function buildModelCatalogue(
  modes?: readonly RuntimeModeRecord[] | null,
  compat: readonly CatalogueRow[] = [],
): CatalogueRow[] {
  const all = assembleModelCatalogue(modes, compat);
  return [...all.filter((r) => r.pinInOverride), ...all.filter((r) => !r.pinInOverride)];
}

function hostOf(baseUrl: string): string {
  try {
    return new URL(baseUrl).host;
  } catch {
    return baseUrl;
  }
}

export function compatCatalogueRows(
  section: { label?: string; baseUrl?: string; models?: readonly string[] } | undefined,
): CatalogueRow[] {
  const base = normalizeCompatBaseUrl(section?.baseUrl ?? "");
  if (!base) return [];
  const host = hostOf(base);
  const label = (section?.label ?? "").trim();
  const seen = new Set<string>();
  const out: CatalogueRow[] = [];
  for (const raw of section?.models ?? []) {
    const id = typeof raw === "string" ? raw.trim() : "";
    if (!id || seen.has(id)) continue;
    seen.add(id);
    out.push({
      id: `compat/${id}`,
      label: id,
      provider: "openai-compatible",
      description: label ? `${label} · ${host}` : host,
    });
  }
  return out;
}
