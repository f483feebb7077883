// Waiting on a workspace page until a postcondition holds, polled under a visible run wait that
// the user can skip ("Continue now") or a stopped run cancels.

import type { RunWaitService } from "../../plan/runWaitService";
import type { CdpPageSession } from "../cdpPageSession";
import { type ActionOutcome, failed, ok } from "./browserPageActions";

export const WAIT_FOR_DEFAULT_MS = 10000;
export const WAIT_FOR_MAX_MS = 30000;
export const WAIT_FOR_POLL_MS = 500;

type Params = Record<string, unknown>;
type Check = (session: CdpPageSession, expected: string, postcondition: Params) => Promise<boolean>;

const lower = (value: unknown) => (typeof value === "string" ? value.toLowerCase() : "");

const CHECKS: Readonly<Record<string, Check>> = {
  url_contains: async (session, expected) => expected !== "" && lower(await session.currentUrl()).includes(expected),
  window_title_contains: async (session, expected) =>
    expected !== "" && lower((await session.pageInfo())?.title).includes(expected),
  element_appears: async (session, _expected, postcondition) => {
    const target =
      typeof postcondition.target === "object" && postcondition.target !== null ? (postcondition.target as Params) : {};
    const name = [target.name, target.automationId].find(
      (value): value is string => typeof value === "string" && value.trim() !== "",
    );
    return name !== undefined && (await session.findElement({ text: name })) !== null;
  },
};

const positive = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) && value > 0 ? value : undefined;

export interface WaitForContext {
  session: CdpPageSession;
  runWait: Pick<RunWaitService, "begin">;
  now(): number;
}

export async function waitFor({ session, runWait, now }: WaitForContext, params: Params): Promise<ActionOutcome> {
  const postcondition =
    typeof params.postcondition === "object" && params.postcondition !== null ? (params.postcondition as Params) : null;
  const kind = typeof postcondition?.kind === "string" ? postcondition.kind : "";
  if (!postcondition || !kind) return failed("wait_for step has no postcondition");
  const check = Object.hasOwn(CHECKS, kind) ? CHECKS[kind] : undefined;
  if (!check) return failed(`wait_for: postcondition kind "${kind}" is not supported on a workspace page`, "policy");
  const limit = Math.min(WAIT_FOR_MAX_MS, positive(params.timeoutMs) ?? WAIT_FOR_DEFAULT_MS);
  const poll = positive(params.pollIntervalMs) ?? WAIT_FOR_POLL_MS;
  const expected = lower(postcondition.expected);
  const handle = runWait.begin({
    kind: "wait_for",
    label: `Waiting for ${kind.replace(/_/g, " ")}`,
    totalMs: limit,
  });
  const started = now();
  // Read afresh each time: a skip or a stop settles the wait while a poll runs.
  const outcome = () => handle.outcome;
  try {
    for (;;) {
      if (outcome() === "cancelled") return failed("wait cancelled (run stopped)");
      const satisfied = await check(session, expected, postcondition);
      const elapsed = now() - started;
      if (satisfied) return ok(`wait_for satisfied in ${elapsed}ms (${kind})`);
      if (outcome() === "cancelled") return failed("wait cancelled (run stopped)");
      if (outcome() === "skipped") return ok(`wait_for continued by user after ${elapsed}ms (${kind} not confirmed)`);
      if (elapsed + poll >= limit) return failed(`wait_for timed out after ${elapsed}ms (${kind})`, "verification");
      await handle.sleep(poll);
    }
  } finally {
    handle.end();
  }
}
