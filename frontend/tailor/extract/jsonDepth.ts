// JSON nested deeper than the flattening reads, collapsed before it is parsed: the flattening
// only asks of a node beyond its depth whether it holds anything, so a list or object opened
// there becomes a 1 (it holds something) or [] (it holds nothing). Parsing millions of nested
// lists built them all, and their cost grew faster than the text.

/** The text with each list or object opened below `depth` levels collapsed; itself when none is. */
export function collapsedBeyond(text: string, depth: number): string {
  const parts: string[] = [];
  let copied = 0;
  let level = 0;
  for (let at = 0; at < text.length; at++) {
    const char = text[at];
    if (char === '"') {
      at = stringEnd(text, at);
      continue;
    }
    if (char === "]" || char === "}") level--;
    else if (char === "[" || char === "{") {
      if (level < depth) {
        level++;
        continue;
      }
      const end = containerEnd(text, at);
      if (end < 0) return "["; // never closed: no JSON, as the whole is none
      parts.push(text.slice(copied, at), text.slice(at + 1, end).trim() === "" ? "[]" : "1");
      copied = end + 1;
      at = end;
    }
  }
  if (copied === 0) return text;
  parts.push(text.slice(copied));
  return parts.join("");
}

/** Where the string opened at `at` closes (the text's end when it never does). */
function stringEnd(text: string, at: number): number {
  let close = text.indexOf('"', at + 1);
  while (close > 0) {
    let slashes = 0;
    while (text[close - 1 - slashes] === "\\") slashes++;
    if (slashes % 2 === 0) return close;
    close = text.indexOf('"', close + 1);
  }
  return text.length;
}

/** Where the list or object opened at `at` closes, or -1 when it never does. */
function containerEnd(text: string, at: number): number {
  let level = 0;
  for (let i = at; i < text.length; i++) {
    const char = text[i];
    if (char === '"') i = stringEnd(text, i);
    else if (char === "[" || char === "{") level++;
    else if ((char === "]" || char === "}") && --level === 0) return i;
  }
  return -1;
}
