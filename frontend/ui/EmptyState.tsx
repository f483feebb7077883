/** What a region shows while it has nothing to show, in its own words. */
export function EmptyState({ text, className = "" }: { text: string; className?: string }) {
  return (
    <div
      className={`flex items-center justify-center rounded border border-dashed border-zinc-800 p-4 text-xs text-zinc-500 ${className}`}
    >
      {text}
    </div>
  );
}
