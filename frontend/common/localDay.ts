// A calendar day in local time, as "YYYY-MM-DD": the key of per-day records (usage, nudges, digests).

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

export function localDayKey(time: number): string {
  const date = new Date(time);
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}
