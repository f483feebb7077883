// The error codes of Private Workspaces: a message begins with its code and a colon. One
// constructor writes them and one reader finds the code again, so callers branch on the code and
// never on the wording.

export const ENVIRONMENT_ERROR_CODES = [
  "environment_not_found",
  "environment_driver_unavailable",
  "environment_start_failed",
  "environment_not_ready",
  "environment_surface_missing",
  "environment_bridge_denied",
  "environment_bridge_requires_approval",
  "environment_resource_limit",
  "environment_shell_denied",
  "missing_environment_target",
  "driver_action_unsupported",
] as const;
export type EnvironmentErrorCode = (typeof ENVIRONMENT_ERROR_CODES)[number];

const CODES: ReadonlySet<string> = new Set(ENVIRONMENT_ERROR_CODES);

export function environmentError(code: EnvironmentErrorCode, detail: string): Error {
  return new Error(`${code}: ${detail}`);
}

/** The code a message begins with, or null when it carries none. */
export function environmentErrorCode(message: string): EnvironmentErrorCode | null {
  const colon = message.indexOf(":");
  const head = (colon < 0 ? message : message.slice(0, colon)).trim();
  return CODES.has(head) ? (head as EnvironmentErrorCode) : null;
}

/**
 * A failed start or repair as the workspace reports it: a message that already names a workspace
 * error ("environment_…") stays, any other becomes a failed start.
 */
export function startFailureMessage(message: string): string {
  return message.startsWith("environment_") ? message : `environment_start_failed: ${message}`;
}
