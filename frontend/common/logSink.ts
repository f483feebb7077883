// Services below the system log (settings first of all) report through this sink, which the
// system log fills in when it is created. Until then reports go nowhere.

export type LogLevel = "error" | "warn" | "info";
export type LogReporter = (level: LogLevel, source: string, message: string, detail?: string) => void;

let reporter: LogReporter | null = null;

export function setLogReporter(next: LogReporter | null): void {
  reporter = next;
}

export function reportToLog(level: LogLevel, source: string, message: string, detail?: string): void {
  reporter?.(level, source, message, detail);
}
