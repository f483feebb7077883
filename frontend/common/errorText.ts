// The text of a caught value, whether something threw or rejected with an Error, a string or
// anything else.

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/** The caught value as an Error, described by `describe` when it is not one. */
export function asError(value: unknown, describe: (value: unknown) => string = String): Error {
  return value instanceof Error ? value : new Error(describe(value));
}
