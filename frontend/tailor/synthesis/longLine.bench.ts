import { bench, describe } from "vitest";
import { redactSecrets } from "../extract/redaction";
import { prepassExtract } from "./prepass";

// One line of 2,000,000 characters built to provoke backtracking: 10,000 "Host=" without a
// password, 10,000 "password" without a value and 20,000 capitalised words. Linear patterns take
// about ten times as long on the whole line as on its first 200,000 characters.
const SEGMENT = "Host=db1;Timeout=30 keep the password near while Northwind Traders ship goods ";
const LINE = Array.from({ length: 10_000 }, () => SEGMENT.padEnd(200, "lorem ipsum ").slice(0, 200)).join("");
const HEAD = LINE.slice(0, 200_000);

describe("redactSecrets on one long line", () => {
  bench("first 200,000 characters", () => {
    redactSecrets(HEAD);
  });
  bench("2,000,000 characters", () => {
    redactSecrets(LINE);
  });
});

describe("prepassExtract on one long line", () => {
  bench("first 200,000 characters", () => {
    prepassExtract("d", "line.txt", HEAD, "h", [], 0);
  });
  bench("2,000,000 characters", () => {
    prepassExtract("d", "line.txt", LINE, "h", [], 0);
  });
});
