// An Insights export's save: the file goes to the downloads folder without a notice, and a save
// that wrote nothing says why until the next save.

import { useState } from "react";
import { type SaveAnswer, saveFailedText } from "../../ui/saveTextFile";

export function useSaveFailure(save: (name: string, text: string) => Promise<SaveAnswer>) {
  const [failure, setFailure] = useState<string | null>(null);
  const saveFile = (name: string, text: string) => {
    setFailure(null);
    void save(name, text).then((answer) => setFailure(answer.ok ? null : saveFailedText(name, answer.error)));
  };
  return { failure, saveFile };
}
