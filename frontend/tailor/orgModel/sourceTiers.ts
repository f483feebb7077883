// How much a document's word counts: its evidence class follows its source kind.

export type SourceTier = "primary" | "conversation" | "supporting";
export type Sourcing = SourceTier | "mixed";

export function sourceTierOf(sourceKind: string | undefined): SourceTier {
  if (sourceKind === "artifact" || sourceKind === "run") return "supporting";
  if (sourceKind === "conversation") return "conversation";
  return "primary";
}

const RANKS: Record<Sourcing, number> = { primary: 0, mixed: 1, conversation: 2, supporting: 3 };

/** Ordering rank, lowest first. */
export const tierRank = (tier: Sourcing): number => RANKS[tier];

export function tierWeight(tier: Sourcing): number {
  if (tier === "primary") return 1;
  if (tier === "conversation") return 0.7;
  return 0.5;
}
