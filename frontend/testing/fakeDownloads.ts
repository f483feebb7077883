// A downloads folder as the shell keeps it: a save takes the asked name, else "name (n).ext" with
// the first free n, and answers the name written. `failWith` makes the next saves fail, `hold`
// keeps answers back until `release`.

import { vi } from "vitest";
import type { SaveAnswer } from "../ui/saveTextFile";

export function fakeDownloads() {
  const files = new Map<string, string>();
  const held: (() => void)[] = [];
  let failure: string | null = null;
  let holding = false;
  const freeName = (name: string) => {
    const dot = name.lastIndexOf(".");
    const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
    let candidate = name;
    for (let n = 1; files.has(candidate); n++) candidate = `${stem} (${n})${ext}`;
    return candidate;
  };
  const write = (name: string, text: string): SaveAnswer => {
    if (failure !== null) return { ok: false, error: failure };
    const written = freeName(name);
    files.set(written, text);
    return { ok: true, name: written };
  };
  const save = vi.fn((name: string, text: string): Promise<SaveAnswer> =>
    holding
      ? new Promise((resolve) => held.push(() => resolve(write(name, text))))
      : Promise.resolve(write(name, text)),
  );
  return {
    files,
    save,
    failWith(error: string | null) {
      failure = error;
    },
    hold() {
      holding = true;
    },
    release() {
      holding = false;
      for (const answer of held.splice(0)) answer();
    },
  };
}
