import { describe, expect, it } from "vitest";
import { renderTable, splitCells } from "./tableText";

// The splitting as it was, a character at a time: the one walk must split every line the same.
function earlierSplitCells(line: string, separator: string): string[] {
  const cells: string[] = [];
  let cell = "";
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quoted) {
      if (ch === '"' && line[i + 1] === '"') {
        cell += '"';
        i += 1;
      } else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === separator) {
      cells.push(cell.trim());
      cell = "";
    } else cell += ch;
  }
  cells.push(cell.trim());
  return cells;
}

const SEED = 3;

describe("table rendering", () => {
  it.each([",", "\t"])("splits generated lines by %j as the character walk did", (separator) => {
    let state = SEED;
    const next = () => (state = (state * 1103515245 + 12345) % 2147483648);
    const alphabet = ['"', '""', separator, ",", "\t", " ", "a", "b c", "é"];
    for (let i = 0; i < 5000; i++) {
      const line = Array.from({ length: next() % 24 }, () => alphabet[next() % alphabet.length]).join("");
      expect(splitCells(line, separator), `seed ${SEED}, case ${i}: ${JSON.stringify(line)}`).toEqual(
        earlierSplitCells(line, separator),
      );
    }
  });

  it.each([
    ["a header of many columns", `${"c,".repeat(50_000)}c\n1\n2`],
    ["one cell of megabytes", `a\n"${"x".repeat(3_000_000)}"`],
    ["a header of one long name", `${"h".repeat(3_000_000)}\n1`],
  ])("writes no more than the limit and one character of %s", (_name, text) => {
    expect(renderTable(text, ",", 1000).text).toHaveLength(1001);
  });

  it("counts the rows left out past 5,000, and says so", () => {
    const { text, truncated } = renderTable(["id", ...Array.from({ length: 5003 }, (_, i) => `${i}`)].join("\n"), ",");
    expect(text.split("\n").at(-1)).toBe("… 3 more rows");
    expect(truncated).toBe(true);
  });
});
