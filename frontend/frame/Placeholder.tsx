export function Placeholder({ name, className = "" }: { name: string; className?: string }) {
  return (
    <div className={`flex items-center justify-center rounded border border-dashed border-zinc-800 p-4 text-xs text-zinc-500 ${className}`}>
      {name} not available yet.
    </div>
  );
}
