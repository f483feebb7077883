// The refine dialog's fixed comments.

export const REFINE_PRESETS: readonly { label: string; comment: string }[] = [
  {
    label: "More robust",
    comment:
      "Make the highlighted steps more robust: add waits for the UI to settle, verify the target exists before acting, and use stable selectors or descriptions instead of coordinates.",
  },
  {
    label: "Fix targeting",
    comment:
      "The highlighted steps target the wrong element or window. Correct the selector, description, or windowId so they act on the intended target.",
  },
  {
    label: "Add verification",
    comment:
      "Add a verification after the highlighted steps that confirms the intended result actually happened before the plan continues.",
  },
  {
    label: "Simplify",
    comment: "Simplify the highlighted steps: remove redundant or repeated actions while keeping the same outcome.",
  },
  {
    label: "Shorten text",
    comment:
      "Shorten the typed text or prompt in the highlighted steps while preserving its meaning and required details.",
  },
];

export const SUGGESTION_FALLBACK = "Improve clarity, reliability, and parameter completeness of the highlighted items.";

export const COMMENT_PLACEHOLDER =
  "Describe what to change in the highlighted parts. The model keeps the rest of the plan stable and edits only these in context of the whole goal. Ctrl+Enter to refine.";

export const NEEDS_COMMENT = "Add a comment first, or click the dice to let the LLM decide.";

/** A preset appended to the comment as a new line. */
export function appendComment(comment: string, addition: string): string {
  const kept = comment.trimEnd();
  return kept === "" ? addition : `${kept}\n${addition}`;
}
