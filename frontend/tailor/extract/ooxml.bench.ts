import { unzipSync, zipSync } from "fflate";
import { bench, describe } from "vitest";
import { extractText } from "./extractText";
import { sheetRows } from "./ooxml";

// A workbook of about 20 MiB: 32 sheets of 40,000 rows, every row parsed; the first 1000 rows of a
// sheet hold a number, the others only a style attribute, so the text stays under the gathering
// limit and both sides read every sheet. The reader against fflate's unzipSync and the same XML pass.
function workbook(): Uint8Array {
  const files: Record<string, Uint8Array> = {
    "xl/workbook.xml": new TextEncoder().encode("<workbook><sheets/></workbook>"),
  };
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  for (let sheet = 1; sheet <= 32; sheet++) {
    const rows: string[] = [];
    for (let r = 1; r <= 40_000; r++)
      rows.push(`<row r="${r}"><c r="A${r}" s="${random()}${random()}"><v>${r <= 1000 ? random() : " "}</v></c></row>`);
    files[`xl/worksheets/sheet${sheet}.xml`] = new TextEncoder().encode(
      `<worksheet><sheetData>${rows.join("")}</sheetData></worksheet>`,
    );
  }
  return zipSync(files, { level: 6 });
}

const XLSX = workbook();
const RUNS = { time: 0, iterations: 5, warmupIterations: 1 };

describe(`xlsx of ${(XLSX.length / 1_048_576).toFixed(1)} MiB`, () => {
  bench(
    "extractText",
    async () => {
      await extractText(XLSX, "xlsx");
    },
    RUNS,
  );
  bench(
    "fflate unzipSync + the same XML pass",
    () => {
      const parts = unzipSync(XLSX);
      const decoder = new TextDecoder("utf-8");
      for (const [name, bytes] of Object.entries(parts))
        if (name.startsWith("xl/worksheets/")) sheetRows(decoder.decode(bytes), []);
    },
    RUNS,
  );
});
