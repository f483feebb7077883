// Saves text the page made as a file: a link to a blob of the text with the file name. The shell
// saves such a link into the user's downloads folder under that name and never overwrites a file.

const BLOB_KEPT_MS = 60_000;

/** The folder the shell saves such files into, as a notice names it. */
export const SAVED_FILES_FOLDER = "Downloads";

/** What an export says once it handed its file over (shown for five seconds). */
export const savedFileText = (name: string, folder: string = SAVED_FILES_FOLDER) => `Saved ${name} to ${folder}.`;

export function saveTextFile(name: string, text: string, type = "application/json"): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    // The download reads the blob after the click returns; revoking at once could cut it off.
    setTimeout(() => URL.revokeObjectURL(url), BLOB_KEPT_MS);
  }
}
