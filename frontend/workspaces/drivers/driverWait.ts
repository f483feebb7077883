// A workspace's plain "wait" step: a visible run wait the user can skip, or the stopped run ends.

import { formatWaitDuration, type RunWaitService, waitDurationMs } from "../../plan/runWaitService";
import { type ActionOutcome, failed, ok } from "./browserPageActions";

/** Waits the step's duration; `skipped` is the success text when the user moves on early. */
export async function plainWait(
  runWait: Pick<RunWaitService, "hold">,
  params: Record<string, unknown>,
  skipped: (ms: number) => string,
): Promise<ActionOutcome> {
  const ms = waitDurationMs(params);
  const outcome = await runWait.hold({ kind: "wait", label: `Waiting ${formatWaitDuration(ms)}`, totalMs: ms });
  if (outcome === "cancelled") return failed("wait cancelled (run stopped)");
  if (outcome === "skipped") return ok(skipped(ms));
  return ok(`waited ${ms}ms`);
}
