// The frame's layout as the Define view reads it: which mode the tab shows, and a window the Live
// Mode panel was asked to act on, taken once. The frame's layout service answers it.

/** What the Define tab shows: the goal box or the Live Mode panel. */
export type DefineMode = "prompt" | "live";

export interface DefineLayout {
  subscribe(listener: () => void): () => void;
  getSnapshot(): { defineMode: DefineMode; liveStartWindowId: string | null };
  setDefineMode(defineMode: DefineMode): void;
  takeLiveStartWindowId(): string | null;
}
