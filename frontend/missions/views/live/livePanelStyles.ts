// The panel's one button look, so every control reads as one.
export const LIVE_BUTTON = "rounded border border-zinc-700 px-2 py-0.5 hover:bg-zinc-800 disabled:opacity-50";
