// This application's own window, which no one but the user may drive: its approvals are answered
// there, so an agent's Tab then Space could answer its own question.

/** The process of the application's own window, with or without a folder or extension. */
const OWN_PROCESS = /(^|[\\/])corvanthe-halyx(\.exe)?$/i;

export const isOwnProcess = (processName: string) => OWN_PROCESS.test(processName.trim());

/** Whether a window, or the window that owns it (its dialogs), is the application's own. */
export function isOwnWindow<W>(
  window: W | undefined,
  processOf: (window: W) => string,
  ownerOf: (window: W) => W | undefined,
): boolean {
  for (let at = window, depth = 0; at !== undefined && depth < 8; at = ownerOf(at), depth++)
    if (isOwnProcess(processOf(at))) return true;
  return false;
}
