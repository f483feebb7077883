// The inspector's lines for a graph node: what the model knows of a process or an entity, empty
// facts left out. Names of linked entities are looked up so the lines read as names, not ids.

import type { GraphNode } from "./graphModel";

export interface DetailLine {
  label: string;
  value: string;
}

/** Quotes the inspector lists for a node. */
export const INSPECTOR_QUOTES = 4;

const day = (ms: number) => (ms > 0 ? new Date(ms).toISOString().slice(0, 10) : "");
const percent = (share: number) => `${Math.round(share * 100)}%`;

function processLines(node: GraphNode, nameOf: (reference: string) => string): DetailLine[] {
  const process = node.process!;
  const reason = process.automatabilityReason ? ` — ${process.automatabilityReason}` : "";
  return [
    { label: "Purpose", value: process.purpose },
    { label: "Trigger", value: process.trigger },
    { label: "Cadence", value: process.cadence ?? "" },
    { label: "Automatability", value: `${percent(process.automatability)}${reason}` },
    { label: "Steps", value: process.steps.length ? String(process.steps.length) : "" },
    { label: "Systems", value: process.systems.map(nameOf).join(", ") },
    { label: "Owners", value: process.owners.map(nameOf).join(", ") },
    { label: "Outputs", value: process.outputs.join(", ") },
    { label: "Updated", value: day(process.updatedAt) },
  ];
}

function entityLines(node: GraphNode): DetailLine[] {
  const entity = node.entity!;
  return [
    { label: "Summary", value: entity.summary },
    { label: "Also called", value: entity.aliases.join(", ") },
    { label: "Mentions", value: String(entity.mentions) },
    { label: "Program", value: node.program ?? "" },
    { label: "Site", value: node.site ?? "" },
    { label: "Last seen", value: day(entity.lastSeenAt) },
  ];
}

export function nodeDetails(node: GraphNode, nameOf: (reference: string) => string): DetailLine[] {
  const lines = node.process ? processLines(node, nameOf) : entityLines(node);
  return [{ label: "Confidence", value: node.confidence }, ...lines].filter((line) => line.value !== "");
}
