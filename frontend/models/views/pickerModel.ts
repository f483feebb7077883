// What the model pickers show for a row: its dot, its badges and the button's two lines, and
// whether a list opens upwards. Pure, so views and tests share it.

import { providerForModel } from "../llmService";
import { type CatalogueRow, PROVIDER_LABELS, type ProviderId } from "../modelCatalogue";

export type ProviderFlags = Partial<Record<ProviderId, boolean>>;

export type Dot = "green" | "amber" | "red";

export function rowDot(row: CatalogueRow, ready: ProviderFlags, verified: ProviderFlags): Dot {
  if (!ready[row.provider]) return "red";
  return verified[row.provider] === false ? "amber" : "green";
}

export function statusBadge(row: CatalogueRow, ready: ProviderFlags, verified: ProviderFlags): string {
  const runtime = row.provider === "corvanthe";
  if (!ready[row.provider]) return runtime ? "Runtime offline" : "Add API key";
  const check = verified[row.provider];
  if (check === true) return runtime ? "Online · secret ok" : "Verified";
  if (check === false) return runtime ? "Secret rejected" : "Key invalid";
  return runtime ? "Online" : "Configured";
}

export function availabilityBadge(row: CatalogueRow): string | null {
  switch (row.corvantheAvailability) {
    case "admittable":
      return "may take a moment";
    case "cloud":
      return "leaves the box";
    case "unavailable":
      return "unavailable";
    default:
      return null;
  }
}

export function pickerButtonLines(value: string, models: readonly CatalogueRow[]): [string, string] {
  const id = value.trim();
  if (!id) return ["Select a model", "No model selected"];
  const row = models.find((m) => m.id === id);
  if (row) return [row.label, `${PROVIDER_LABELS[row.provider]} — ${row.description}`];
  const provider = providerForModel(id);
  const unknown = "unknown model id — pick a listed option";
  return [id, provider ? `${PROVIDER_LABELS[provider]} · ${unknown}` : unknown];
}

export function rowSecondLine(row: CatalogueRow): string {
  const why = row.corvantheAvailability === "unavailable" && row.corvantheWhy ? ` · ${row.corvantheWhy}` : "";
  return `${PROVIDER_LABELS[row.provider]} — ${row.description}${why}`;
}

/** Upwards when less than 240 pixels remain below and more room lies above. */
export function opensUpwards(button: { top: number; bottom: number }, viewportHeight: number): boolean {
  const below = viewportHeight - button.bottom;
  return below < 240 && button.top > below;
}

export function routingSummary(routing: { planning: string; vision: string; reasoning: string }): string {
  const ids = [routing.planning, routing.vision, routing.reasoning].map((m) => m.trim()).filter(Boolean);
  if (ids.length === 0) return "per-task routing";
  const distinct = new Set(ids);
  if (distinct.size === 1 && ids.length === 3) return ids[0]!;
  return `${distinct.size} task models`;
}
