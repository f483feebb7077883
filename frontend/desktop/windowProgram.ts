// The program a window belongs to, as plans, sessions and the window list name it, and the texts a
// dispatch fails with when the step's program has no tracked window. A window without a session is
// not something a model can repair, so these failures never go to the self-repair.

/** A program's name read one way everywhere: trimmed, lower case, without its folder or ".exe". */
export function programName(name: string | undefined): string {
  const path = (name ?? "").trim().toLowerCase();
  // A target may name the program by its path.
  return path.slice(Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/")) + 1).replace(/\.exe$/, "");
}

/** What a dispatch must reach: a window of `program`, or any window when it is "". */
export interface WindowBinding {
  program: string;
}

export const ANY_WINDOW: WindowBinding = { program: "" };

const NO_SESSION = "No active session for window ";
const NO_PROGRAM_SESSION = "No active session for a window of ";
const NOT_ITS_PROGRAM = "a step acts only on a window of its own program";

export const noSessionFor = (windowId: string): string => `${NO_SESSION}${windowId}`;

export const noSessionOfProgram = (program: string): string => `${NO_PROGRAM_SESSION}${program}`;

export const notItsProgram = (windowId: string, program: string, found: string): string =>
  `Window ${windowId} is ${found ? `a window of ${found}` : "of an unknown program"}, not of ${program}: ${NOT_ITS_PROGRAM}.`;

/** Whether a failure says the step's window has no session here: nothing a repair of the step can mend. */
export function isWindowUnavailable(message: string | undefined): boolean {
  const text = message ?? "";
  return (
    text.startsWith(NO_SESSION) ||
    text.startsWith(NO_PROGRAM_SESSION) ||
    text.startsWith("No active desktop control session") ||
    text.includes(NOT_ITS_PROGRAM)
  );
}
