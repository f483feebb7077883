// Retry of model calls: one classification of failures, one loop with a jittered back-off.

import { browserTimers, sleepOn } from "../common/clock";
import { errorText } from "../common/errorText";

export type LlmErrorClass = "fatal" | "retryable";

const FATAL =
  /\b(401|403)\b|api key is missing|invalid.?api.?key|unauthorized|forbidden|billing|quota exceeded for this billing/i;
const FATAL_RUNTIME_TAIL = /\[(class_no_route|lane_stalled)\b/;
// A reply that could not be parsed is fatal whatever its preview holds ("503", "timeout"...).
const PARSE_FAILURE = /^Could not parse JSON\b/;
const RETRYABLE_STATUS = /\b(429|500|502|503|504|529)\b/;
const RETRYABLE_TEXT =
  /rate.?limit|overloaded|over.?capacity|temporarily|unavailable|unreachable|timed?.?out|timeout|econnreset|socket hang up|network ?error|fetch failed|failed to fetch|load failed|internal error|try again/i;

export function classifyLlmError(error: unknown): LlmErrorClass {
  const message = errorText(error);
  if (PARSE_FAILURE.test(message)) return "fatal";
  if (FATAL.test(message) || FATAL_RUNTIME_TAIL.test(message)) return "fatal";
  if (RETRYABLE_STATUS.test(message) || RETRYABLE_TEXT.test(message)) return "retryable";
  return "fatal";
}

export interface RetryOptions {
  maxRetries?: number;
  backoffMs?: number;
  sleep?: (ms: number) => Promise<void>;
  onRetry?: (attempt: number, error: unknown) => void;
  random?: () => number;
}

export async function withLlmRetry<T>(work: () => Promise<T>, options: RetryOptions = {}): Promise<T> {
  const retries = Math.max(0, options.maxRetries ?? 1);
  const backoff = Math.max(0, options.backoffMs ?? 750);
  const sleep = options.sleep ?? sleepOn(browserTimers);
  const random = options.random ?? Math.random;
  for (let attempt = 1; ; attempt++) {
    try {
      return await work();
    } catch (error) {
      if (attempt > retries || classifyLlmError(error) !== "retryable") throw error;
      options.onRetry?.(attempt, error);
      await sleep(Math.round(backoff * (0.5 + random())));
    }
  }
}
