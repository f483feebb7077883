// The one-line notice an import ends with: what was added, updated and skipped, and after a
// synthesis how much Tailor now knows.

import { type ImportReceipt, skippedCount } from "./importTypes";

const counted = (count: number, word: string) =>
  `${count} ${word}${count === 1 ? "" : word.endsWith("s") ? "es" : "s"}`;

export function receiptToast(
  receipt: Pick<ImportReceipt, "added" | "changed" | "skipped" | "processesFound" | "candidatesReady">,
): string {
  let text = `Added ${receipt.added}`;
  if (receipt.changed > 0) text += `, updated ${receipt.changed}`;
  const skipped = skippedCount(receipt.skipped);
  if (skipped > 0) text += `, skipped ${skipped}`;
  const processes = receipt.processesFound ?? 0;
  const candidates = receipt.candidatesReady ?? 0;
  if (processes > 0) text += ` · Tailor now knows ${counted(processes, "process")}`;
  if (candidates > 0) text += `${processes > 0 ? " and" : " · Tailor"} has ${counted(candidates, "candidate")}`;
  return `${text}.`;
}
