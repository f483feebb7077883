// The window one action goes to, chosen in one place for the dispatch and for whatever says ahead
// where a step will act: the window the step names (a screen-capture id stands for the best native
// window of the step's program), else the most recently used tracked window of that program, and
// never a window of another program when the step's program is known.

import type { DesktopSessions } from "./desktopSessions";
import { type WindowBinding, noSessionFor, noSessionOfProgram, notItsProgram } from "./windowProgram";

export type WindowChoice = { ok: true; id: string } | { ok: false; message: string };

type SessionReader = Pick<
  DesktopSessions,
  "has" | "getBestNativeSessionWindowId" | "pickActiveTargetWindowId" | "programOf"
>;

export function chooseDispatchWindow(
  sessions: SessionReader,
  windowId: unknown,
  input: boolean,
  { program }: WindowBinding,
): WindowChoice {
  let id = typeof windowId === "string" && windowId ? windowId : null;
  if (id !== null && input && id.startsWith("win_")) id = sessions.getBestNativeSessionWindowId(program) ?? id;
  if (id !== null && !sessions.has(id)) return { ok: false, message: noSessionFor(id) };
  id ??= sessions.pickActiveTargetWindowId(input, program);
  if (id === null)
    return { ok: false, message: program ? noSessionOfProgram(program) : "No active desktop control session" };
  if (program !== "" && !id.startsWith("win_")) {
    const found = sessions.programOf(id);
    if (found !== program) return { ok: false, message: notItsProgram(id, program, found) };
  }
  return { ok: true, id };
}
