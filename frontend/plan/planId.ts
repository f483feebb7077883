// Ids of plans the app saves. Models reuse ids such as "plan_1", which would make two plans share
// artifact folders and history entries, so every compiled or rewritten plan gets one of its own.

const SUFFIX_SPACE = 36 ** 6;

/** "plan_<ms>_<6 base-36 characters>". */
export function freshPlanId(nowMs: number, random: () => number): string {
  const suffix = Math.floor(random() * SUFFIX_SPACE) % SUFFIX_SPACE;
  return `plan_${nowMs}_${suffix.toString(36).padStart(6, "0")}`;
}
