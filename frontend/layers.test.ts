// The frontend's folders form layers, lowest first, the service folders ranked among themselves;
// a folder imports only its own rank or lower ones, and the shared test fixtures under testing/
// only from tests. This test reads every relative import of the tree and fails on any other.

import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, posix, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

/**
 * The service folders in ranks, lowest first: a service folder imports only lower ranks or its
 * own, and two folders of one rank never import each other both ways (that would be a cycle).
 * Where a lower folder needs a higher one, the lower declares a port and the composition hands it
 * the real service.
 */
const SERVICE_RANKS: readonly (readonly string[])[] = [
  ["plan"],
  ["models", "worldModel"],
  ["desktop", "workspaces", "macros"],
  ["missions"],
  ["bridge", "tailor"],
  ["updates", "onboarding", "backup"],
];
const SERVICE_BASE = 4;
const SERVICE_FOLDERS = new Set(SERVICE_RANKS.flat());
const UI_RANK = SERVICE_BASE + SERVICE_RANKS.length;

/** Layer ranks, lowest first. A service's views/ or dialog/ sub-folder sits with ui/. */
const LAYERS: Record<string, number> = {
  shell: 0,
  common: 1,
  settings: 2,
  log: 3,
  ...Object.fromEntries(SERVICE_RANKS.flatMap((folders, rank) => folders.map((f) => [f, SERVICE_BASE + rank]))),
  ui: UI_RANK,
  frame: UI_RANK + 1,
  app: UI_RANK + 2,
};
const VIEW_SUB_FOLDERS = new Set(["views", "dialog"]);
const SOURCE = /\.(ts|tsx|mts|mjs)$/;
const SKIPPED_FOLDERS = new Set(["node_modules", "dist", "public"]);

interface Layer {
  name: string;
  rank: number;
}

function layerOf(file: string): Layer | "testing" | "root" {
  const [folder, sub] = file.split("/");
  if (!file.includes("/")) return "root";
  if (folder === "testing") return "testing";
  const rank = LAYERS[folder];
  if (rank === undefined)
    throw new Error(`${file}: the folder ${folder}/ has no layer; add it to the table in layers.test.ts`);
  if (SERVICE_FOLDERS.has(folder) && sub !== undefined && VIEW_SUB_FOLDERS.has(sub))
    return { name: `${folder}/${sub}`, rank: LAYERS.ui };
  return { name: folder, rank };
}

/** Tests, benchmarks and the test kits beside them (`*.testkit.ts`) are test code. */
const isTest = (file: string) => /\.(test|bench|testkit)\.tsx?$/.test(file);

/** An imported module that is test code, named with its extension or, as imports name it, without. */
const isTestModule = (target: string) => /\.(test|bench|testkit)(\.tsx?)?$/.test(target);

const IMPORT_PATTERNS = [
  /\b(?:import|export)\s[^'";]*?\bfrom\s*["']([^"']+)["']/g,
  /\bimport\s*\(?\s*["']([^"']+)["']/g,
];

function importsOf(source: string): string[] {
  const found: string[] = [];
  for (const pattern of IMPORT_PATTERNS) for (const match of source.matchAll(pattern)) found.push(match[1]);
  return found.filter((specifier) => specifier.startsWith("."));
}

/** Every import that breaks the layering, as "importer → imported (why)"; files by path from the frontend root. */
export function layerViolations(files: Record<string, string>): string[] {
  const violations: string[] = [];
  // Imports between two folders of one rank, by "from→to", each with its first importer.
  const sideways = new Map<string, string>();
  for (const [file, source] of Object.entries(files)) {
    const from = layerOf(file);
    if (from === "root") continue;
    for (const specifier of importsOf(source)) {
      const target = posix.normalize(posix.join(posix.dirname(file), specifier));
      if (target.startsWith("..")) {
        violations.push(`${file} → ${specifier} (outside the frontend)`);
        continue;
      }
      if (isTestModule(target) && !isTest(file) && from !== "testing") {
        violations.push(`${file} → ${target} (test code is for tests only)`);
        continue;
      }
      const to = layerOf(target);
      if (to === "testing") {
        if (from !== "testing" && !isTest(file)) violations.push(`${file} → ${target} (testing/ is for tests only)`);
        continue;
      }
      if (from === "testing" || to === "root") continue;
      if (to.rank > from.rank) violations.push(`${file} → ${target} (${from.name} is below ${to.name})`);
      else if (to.rank === from.rank && to.name !== from.name) {
        const pair = `${from.name}→${to.name}`;
        if (!sideways.has(pair)) sideways.set(pair, `${file} → ${target}`);
      }
    }
  }
  for (const [pair, first] of sideways) {
    const [from, to] = pair.split("→");
    if (sideways.has(`${to}→${from}`)) violations.push(`${first} (${from} and ${to} import each other)`);
  }
  return violations.sort();
}

function readTree(root: string): Record<string, string> {
  const files: Record<string, string> = {};
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) {
        if (!SKIPPED_FOLDERS.has(entry.name)) walk(path);
      } else if (SOURCE.test(entry.name)) {
        files[relative(root, path).split(sep).join("/")] = readFileSync(path, "utf8");
      }
    }
  };
  walk(root);
  return files;
}

describe("layering rule", () => {
  it.each([
    [
      "a service importing a lower layer",
      { "models/a.ts": 'import { x } from "../settings/b";\nimport "../common/c";' },
      [],
    ],
    ["a layer importing its own layer", { "missions/a.ts": 'import type { T } from "../models/b";' }, []],
    ["a service importing one of its own rank", { "workspaces/a.ts": 'import { x } from "../desktop/b";' }, []],
    [
      "two services of one rank importing each other",
      {
        "workspaces/a.ts": 'import { x } from "../desktop/b";',
        "workspaces/c.ts": 'import { y } from "../desktop/d";',
        "desktop/e.ts": 'import type { Z } from "../workspaces/f";',
      },
      [
        "desktop/e.ts → workspaces/f (desktop and workspaces import each other)",
        "workspaces/a.ts → desktop/b (workspaces and desktop import each other)",
      ],
    ],
    [
      "a service importing a higher-ranked service",
      {
        "desktop/a.ts": 'import type { RunWait } from "../missions/engine/b";',
        "plan/a.ts": 'import { llm } from "../models/b";',
      },
      ["desktop/a.ts → missions/engine/b (desktop is below missions)", "plan/a.ts → models/b (plan is below models)"],
    ],
    [
      "a lower folder importing a higher one",
      { "common/a.ts": 'import { AppFrame } from "../frame/AppFrame";' },
      ["common/a.ts → frame/AppFrame (common is below frame)"],
    ],
    [
      "a service importing its own views",
      { "tailor/a.ts": 'export { Panel } from "./views/Panel";' },
      ["tailor/a.ts → tailor/views/Panel (tailor is below tailor/views)"],
    ],
    ["views importing their service", { "tailor/views/Panel.tsx": 'import { s } from "../tailorService";' }, []],
    [
      "a lazy import of a higher folder",
      { "settings/a.ts": 'const m = await import("../app/composition");' },
      ["settings/a.ts → app/composition (settings is below app)"],
    ],
    [
      "code importing the test fixtures",
      { "log/a.ts": 'import { MemoryStorage } from "../testing/fakeNative";' },
      ["log/a.ts → testing/fakeNative (testing/ is for tests only)"],
    ],
    [
      "a test importing the test fixtures",
      { "log/a.test.ts": 'import { MemoryStorage } from "../testing/fakeNative";' },
      [],
    ],
    [
      "a test kit importing the test fixtures",
      { "log/a.testkit.ts": 'import { MemoryStorage } from "../testing/fakeNative";' },
      [],
    ],
    [
      "product code importing a test kit, by any name",
      {
        "missions/engine/attemptCopy.ts": 'import { step } from "./engine.testkit";',
        "missions/engine/b.ts": 'export { plan } from "./engine.testkit.ts";',
        "tailor/views/Panel.tsx": 'const kit = await import("../import/import.testkit");',
        "missions/c.ts": 'import { x } from "./c.test";',
      },
      [
        "missions/c.ts → missions/c.test (test code is for tests only)",
        "missions/engine/attemptCopy.ts → missions/engine/engine.testkit (test code is for tests only)",
        "missions/engine/b.ts → missions/engine/engine.testkit.ts (test code is for tests only)",
        "tailor/views/Panel.tsx → tailor/import/import.testkit (test code is for tests only)",
      ],
    ],
    [
      "tests, benchmarks, kits and the fixtures importing a test kit",
      {
        "missions/engine/a.test.ts": 'import { step } from "./engine.testkit";',
        "missions/engine/engine.bench.ts": 'import { engineKit } from "./engine.testkit";',
        "tailor/views/panel.testkit.ts": 'import { candidate } from "../candidates/candidate.testkit";',
        "testing/fixture.ts": 'import { step } from "../missions/engine/engine.testkit";',
      },
      [],
    ],
  ])("%s", (_name, files, expected) => {
    expect(layerViolations(files)).toEqual(expected);
  });

  it("names a folder that has no layer", () => {
    expect(() => layerViolations({ "gadgets/a.ts": "" })).toThrow("the folder gadgets/ has no layer");
  });
});

/**
 * The text of a caught value comes from `errorText` (common/errorText.ts) alone; a hand-made
 * `error instanceof Error ? error.message : …` elsewhere is a second copy that drifts.
 */
const HAND_MADE_ERROR_TEXT = [
  /\b([A-Za-z_$][\w$]*)\s+instanceof\s+Error\s*\)?\s*\?\s*\(?\s*\1\s*(?:as\s+Error\s*\)\s*)?\??\.\s*message\b/,
  /!\s*\(\s*([A-Za-z_$][\w$]*)\s+instanceof\s+Error\s*\)\s*\?[^:;]*:\s*\1\s*\??\.\s*message\b/,
  /\b([A-Za-z_$][\w$]*)\s+instanceof\s+Error\s*&&\s*\1\s*\??\.\s*message\b/,
];

/** Files outside common/ that format a caught value by hand, as "file:line". */
export function handMadeErrorTexts(files: Record<string, string>): string[] {
  const found: string[] = [];
  for (const [file, source] of Object.entries(files)) {
    if (file.startsWith("common/")) continue;
    source.split("\n").forEach((line, index) => {
      if (HAND_MADE_ERROR_TEXT.some((pattern) => pattern.test(line))) found.push(`${file}:${index + 1}`);
    });
  }
  return found.sort();
}

describe("the text of a caught value", () => {
  it.each([
    ["the ternary", "const m = error instanceof Error ? error.message : String(error);", true],
    ["another name and else-branch", "return (e instanceof Error) ? e.message : `${e}`;", true],
    ["optional chaining", "x = err instanceof Error ? err?.message : err;", true],
    ["the negated ternary", "msg = !(err instanceof Error) ? String(err) : err.message;", true],
    ["the and-or shape", "msg = (caught instanceof Error && caught.message) || String(caught);", true],
    ["errorText", "const m = errorText(error);", false],
    ["an instanceof test that reads no message", "if (error instanceof Error) throw error;", false],
    ["two different values", "a instanceof Error ? b.message : ''", false],
  ])("%s", (_name, line, flagged) => {
    expect(handMadeErrorTexts({ "missions/a.ts": line, "common/errorText.ts": line })).toEqual(
      flagged ? ["missions/a.ts:1"] : [],
    );
  });
});

describe("the frontend tree", () => {
  it("formats a caught value only through errorText", () => {
    const root = dirname(fileURLToPath(import.meta.url));
    const files = readTree(root);
    delete files["layers.test.ts"];
    expect(handMadeErrorTexts(files)).toEqual([]);
  });

  it("imports only downwards, and the fixtures only from tests", () => {
    const root = dirname(fileURLToPath(import.meta.url));
    const files = readTree(root);
    expect(files).toHaveProperty(["shell/native.ts"]);
    expect(layerViolations(files)).toEqual([]);
  });
});
