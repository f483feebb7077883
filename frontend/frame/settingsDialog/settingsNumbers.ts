/** A number field's value: not a number gives the default, a smaller one the minimum. */
export function clampedNumber(text: string, min: number, fallback: number): number {
  const value = Number(text);
  if (text.trim() === "" || !Number.isFinite(value)) return fallback;
  return Math.max(min, value);
}

/** The debug port: 1024..65535, 9222 when not a number. */
export function debugPort(text: string): number {
  const value = Number.parseInt(text, 10);
  if (!Number.isFinite(value)) return 9222;
  return Math.min(65535, Math.max(1024, value));
}
