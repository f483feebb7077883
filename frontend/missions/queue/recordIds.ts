// Ids of the records kept for later (history entries, queue items, routines): a prefix, the time in
// milliseconds and seven random base-36 characters, so two records made in one millisecond differ.

const SUFFIX_LENGTH = 7;

export interface IdSource {
  now: () => number;
  random: () => number;
}

export function timedId(prefix: string, source: IdSource): string {
  let suffix = "";
  for (let i = 0; i < SUFFIX_LENGTH; i++) suffix += Math.floor(source.random() * 36).toString(36);
  return `${prefix}${source.now()}_${suffix}`;
}
