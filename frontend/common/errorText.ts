// The text of a caught value, whether something threw or rejected with an Error, a string or
// anything else.

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}
