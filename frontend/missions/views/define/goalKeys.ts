// The goal box's keys: Ctrl+Up and Ctrl+Down walk the saved goals, Enter compiles, Escape ends dictation.

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export type GoalKeyAction = "older" | "newer" | "compile" | "stopDictation" | null;

export function goalKeyAction(event: KeyLike, dictating: boolean): GoalKeyAction {
  if (event.ctrlKey && event.key === "ArrowUp") return "older";
  if (event.ctrlKey && event.key === "ArrowDown") return "newer";
  if (event.key === "Enter" && !event.shiftKey) return "compile";
  if (event.key === "Escape" && dictating) return "stopDictation";
  return null;
}
