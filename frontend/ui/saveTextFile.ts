// Saves text the page made as a file in the user's downloads folder. The shell picks a name no
// file holds yet (the asked one, else "name (1).json" and on) and answers the name it wrote, so
// what a notice names is the file that exists.

import { errorText } from "../common/errorText";
import { invoke } from "../shell/native";

/** The folder the shell saves such files into, as a notice names it. */
export const SAVED_FILES_FOLDER = "Downloads";

/** What an export says once its file was written (shown for five seconds). */
export const savedFileText = (name: string, folder: string = SAVED_FILES_FOLDER) => `Saved ${name} to ${folder}.`;

/** What an export says when its file could not be written. */
export const saveFailedText = (name: string, error: string) => `Could not save ${name}: ${error}`;

export type SaveAnswer = { ok: true; name: string } | { ok: false; error: string };

/** The notice of a save's answer: the written file's name, or why nothing was written. */
export const saveAnswerText = (asked: string, answer: SaveAnswer) =>
  answer.ok ? savedFileText(answer.name) : saveFailedText(asked, answer.error);

export type SaveCall = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/** Never rejects: a failed save is an answer too. */
export async function saveTextFile(name: string, text: string, call: SaveCall = invoke): Promise<SaveAnswer> {
  try {
    const written = await call("save_download_file", { fileName: name, contents: text });
    if (typeof written !== "string" || written === "") return { ok: false, error: "the shell answered no file name" };
    return { ok: true, name: written };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
}

/** An export's own notice once the save answered yes, else why nothing was written. */
export const savedOr = (asked: string, answer: SaveAnswer, done: string) =>
  answer.ok ? done : saveFailedText(asked, answer.error);
