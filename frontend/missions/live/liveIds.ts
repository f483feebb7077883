// Ids of Live Mode records: "{prefix}_{ms}_{6 base-36 characters}".

const SUFFIX_SPACE = 36 ** 6;

export function liveId(prefix: string, nowMs: number, random: () => number): string {
  const suffix = Math.floor(random() * SUFFIX_SPACE) % SUFFIX_SPACE;
  return `${prefix}_${nowMs}_${suffix.toString(36).padStart(6, "0")}`;
}
