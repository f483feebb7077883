// The command box's history walk: Arrow Up at the start of the text (or with Ctrl) goes older,
// Arrow Down at its end (or with Ctrl) newer, and past the newest back to the unsent text.
// Anywhere else the arrows move the caret as usual.

export interface CommandWalk {
  /** Commands sent, oldest first. */
  history: readonly string[];
  /** Position in the history; `history.length` while the unsent text is shown. */
  index: number;
  unsent: string;
  text: string;
}

export function startWalk(history: readonly string[], text: string): CommandWalk {
  return { history, index: history.length, unsent: text, text };
}

export interface CaretKey {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  selectionStart: number;
  selectionEnd: number;
  length: number;
}

export type CommandKeyAction = "older" | "newer" | "send" | "stopDictation" | null;

export function commandKeyAction(event: CaretKey, dictating: boolean): CommandKeyAction {
  const collapsed = event.selectionStart === event.selectionEnd;
  if (event.key === "Escape" && dictating) return "stopDictation";
  if (event.key === "Enter" && !event.shiftKey) return "send";
  if (event.key === "ArrowUp" && (event.ctrlKey || (collapsed && event.selectionStart === 0))) return "older";
  if (event.key === "ArrowDown" && (event.ctrlKey || (collapsed && event.selectionEnd === event.length)))
    return "newer";
  return null;
}

export function walkOlder(walk: CommandWalk): CommandWalk {
  if (walk.index === 0 || walk.history.length === 0) return walk;
  const unsent = walk.index === walk.history.length ? walk.text : walk.unsent;
  const index = walk.index - 1;
  return { ...walk, index, unsent, text: walk.history[index] };
}

export function walkNewer(walk: CommandWalk): CommandWalk {
  if (walk.index >= walk.history.length) return walk;
  const index = walk.index + 1;
  return { ...walk, index, text: index === walk.history.length ? walk.unsent : walk.history[index] };
}

/** Typing leaves the history: the text is the unsent text again. */
export function typeCommand(walk: CommandWalk, text: string): CommandWalk {
  return { ...walk, index: walk.history.length, unsent: text, text };
}
