import { useEffect, useRef, useState } from "react";
import { copyToClipboard } from "./clipboard";
import { useService } from "./useService";
import type { SystemLogEntry, SystemLogService } from "../log/systemLogService";

const LEVEL_BADGE: Record<SystemLogEntry["level"], string> = {
  error: "bg-red-500/15 text-red-300 border-red-500/40",
  warn: "bg-amber-500/15 text-amber-300 border-amber-500/40",
  info: "bg-sky-500/15 text-sky-300 border-sky-500/40",
};

export interface SystemLogsViewProps {
  log: Pick<SystemLogService, "subscribe" | "getEntries" | "clear" | "exportText">;
  copyText?: (text: string) => Promise<void>;
  confirm?: (question: string) => boolean;
}

export function SystemLogsView({
  log,
  copyText = copyToClipboard,
  confirm = (q) => window.confirm(q),
}: SystemLogsViewProps) {
  const subscribe = log.subscribe.bind(log);
  const entries = useService(subscribe, () => log.getEntries());
  const [copied, setCopied] = useState(false);
  const listEnd = useRef<HTMLDivElement>(null);

  useEffect(() => {
    listEnd.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [entries.length]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const copyAll = async () => {
    try {
      await copyText(log.exportText());
      setCopied(true);
    } catch {
      // nothing could be copied; the button stays as it was
    }
  };

  const clearAll = () => {
    if (confirm("Clear all system logs? This cannot be undone.")) log.clear();
  };

  return (
    <section id="system-logs" className="flex flex-col gap-3 text-sm text-zinc-200">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-base font-semibold text-zinc-100">System Logs</h2>
          <p className="text-zinc-400">
            Uncaught errors, unhandled promise rejections, console errors and warnings, and selected application events
            are captured here. Entries are stored locally on this computer and capped at 500 entries.
          </p>
        </div>
        <div className="flex shrink-0 gap-2">
          <button
            type="button"
            className="rounded border border-zinc-700 px-3 py-1 hover:bg-zinc-800"
            onClick={copyAll}
          >
            {copied ? "Copied" : "Copy all"}
          </button>
          <button
            type="button"
            className="rounded border border-zinc-700 px-3 py-1 hover:bg-zinc-800 disabled:opacity-40"
            disabled={entries.length === 0}
            onClick={clearAll}
          >
            Clear logs
          </button>
        </div>
      </div>
      <div
        className="overflow-y-auto rounded border border-zinc-800 bg-zinc-950/60 p-2"
        style={{ maxHeight: "min(50vh, 360px)", scrollBehavior: "smooth" }}
      >
        {entries.length === 0 ? (
          <p className="p-2 text-zinc-500">No log entries yet.</p>
        ) : (
          <ol className="flex flex-col gap-2">
            {entries.map((entry) => (
              <li key={entry.id} className="system-log-entry rounded border border-zinc-800/70 p-2">
                <div className="flex flex-wrap items-center gap-2">
                  <time className="font-mono text-xs text-zinc-500">{entry.ts}</time>
                  <span
                    className={`rounded border px-1.5 font-mono text-[10px] uppercase ${LEVEL_BADGE[entry.level] ?? LEVEL_BADGE.info}`}
                  >
                    {entry.level}
                  </span>
                  <span className="font-mono text-xs text-zinc-400">{entry.source}</span>
                </div>
                <p className="mt-1 break-words">{entry.message}</p>
                {entry.detail && (
                  <pre className="mt-1 whitespace-pre-wrap break-words text-xs text-zinc-400">{entry.detail}</pre>
                )}
                {entry.stack && (
                  <pre className="mt-1 whitespace-pre-wrap break-words text-xs text-zinc-500">{entry.stack}</pre>
                )}
              </li>
            ))}
          </ol>
        )}
        <div ref={listEnd} />
      </div>
    </section>
  );
}
