// A step's failure that knows its own class. Messages from the host and the drivers are classified
// by their wording; a thrower that knows better says so with this error.

import type { DispatchResult } from "../../plan/runTypes";

export type DispatchFailureReason = NonNullable<DispatchResult["failureReason"]>;

export class StepDispatchError extends Error {
  constructor(
    message: string,
    readonly reason: DispatchFailureReason,
  ) {
    super(message);
    this.name = "StepDispatchError";
  }
}

const RESOLUTION_MARKERS = ["no active session", "not in list", "no active desktop control", "windowid", "resolve"];

/** The class of a failure that did not name one: a window that could not be found, or anything else. */
export function classifyFailureMessage(message: string): "resolution" | "execution" {
  const lower = message.toLowerCase();
  return RESOLUTION_MARKERS.some((marker) => lower.includes(marker)) ? "resolution" : "execution";
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}
