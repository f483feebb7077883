// Values that change from run to run (counts, clocks, dates, prices, tokens): a check expecting one
// of them exactly would fail the next replay, so distillation never makes them an expectation.

const VOLATILE_PATTERNS: readonly RegExp[] = [
  /^[+-]?\d{1,3}(,\d{3})+(\.\d+)?$/, // 1,234.50
  /^[+-]?\d+(\.\d+)?$/, // -12.5
  /^\d{1,2}:\d{2}(:\d{2})?(\s*[ap]\.?m\.?)?$/i, // 9:41 pm
  /^\d{4}[-/.]\d{1,2}[-/.]\d{1,2}([T\s]\S.*)?$/, // 2026-12-16 09:41
  /^\d{1,2}[-/.]\d{1,2}[-/.]\d{2,4}$/, // 16.12.2026
  /^[$€£¥]\d/, // $5
  /^[0-9a-f]{16,}$/i, // session tokens, hashes
];

export function isVolatileValue(value: string): boolean {
  const text = value.trim();
  return text === "" || VOLATILE_PATTERNS.some((pattern) => pattern.test(text));
}
