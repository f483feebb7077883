// Prints scripts/bench's one table from the results it gathered in one folder:
//   native-*.json (Google Benchmark), vitest.json (vitest bench), app-1.json, app-2.json, …
//   (side_by_side.mjs, one file a run),
//   agent_bridge_rpc.json (agent_bridge_rpc.mjs), page_stalls.json (page_stalls.mjs),
//   first_open.json (first_open.mjs),
// plus the stripped shell's size without its asset blob and the blob's size, and what the page asks
// for before its first screen (startSet.mjs).
//   node e2e/bench/table.mjs <results folder>

import { execFileSync } from "node:child_process";
import {
  existsSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
} from "node:fs";
import path from "node:path";
import { repoRoot } from "../harness.mjs";
import { appRunRows } from "./appRuns.mjs";
import { startSetRows } from "./startSet.mjs";

const folder = process.argv[2];

// Benchmarks that carry their own floor in the same program: ours → its reference.
const floors = {
  BM_ProviderHttpRequest: "BM_DirectLibcurl",
  BM_ExpandArchive: "BM_InfoZipUnzip",
  "parse, normalise and relink 500 locations + 500 learning entries":
    "JSON.parse only",
  "collectForTurn: 12 vault entries, 60 timeline entries, 500 world locations":
    "JSON.stringify of the same inputs",
  "distillSkill of a 400-step run, no parameter pass":
    "structuredClone of a 400-step plan and trace",
  "first render of the Macros view":
    "the same cards from precomputed score, health and duration",
  "label layout of 400 nodes": "sort 400 label candidates by score",
  "exportWorkspaceBackup of a full workspace":
    "JSON.stringify of the same records",
  "the Live Mode panel with the session's transcript":
    "the newest 200 texts as a plain list after each append",
  importPaths: "extraction, redaction and prepass in a loop, one reduction",
  "the import with the Tailor panel open":
    "the import with the Tailor panel closed",
};
// Extraction of hostile shapes: 16 MB of each against 1 MB of it read 16 times (extractLinear.bench.ts).
for (const shape of [
  "divs",
  "spans",
  "a blank run",
  "XML",
  "HTML mail",
  "JSON of nested lists",
  "XML with a comment that never closes",
  "blank lines",
  "HTML table rows",
])
  floors[`extractText of 16 MB of ${shape}`] =
    `extractText of 1 MB of ${shape}, 16 times`;
for (const shape of [
  "private-key headers",
  "PINs with an open quote",
  "Markdown rows of passwords",
])
  floors[`redactSecrets of 16 MB of ${shape}`] =
    `redactSecrets of 1 MB of ${shape}, 16 times`;
floors["extractText of 16 MB of divs, against a decode and one pass"] =
  "TextDecoder decode and one regex pass over 16 MB of divs";
const isFloor = new Set(Object.values(floors));

// Google Benchmark's run decorations ("/repeats:5", "/iterations:5/real_time") say nothing here.
const plainName = (name) =>
  name.replace(/\/(repeats|iterations|min_time):[^/]*|\/real_time/g, "");
const baseName = (name) => name.split("/")[0];

function pairedRows(results, source) {
  const rows = [];
  const byBase = new Map(
    [...results].map(([name, value]) => [baseName(name), value]),
  );
  for (const [name, value] of results) {
    if (isFloor.has(baseName(name))) continue;
    const floor = floors[baseName(name)];
    const reference = floor === undefined ? undefined : byBase.get(floor)?.ms;
    rows.push({
      measure: `${source}: ${plainName(name)}`,
      ours: value.ms,
      reference,
      ratio: reference === undefined ? undefined : value.ms / reference,
      unit: "ms",
    });
  }
  return rows;
}

const toMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 };

function nativeRows() {
  const rows = [];
  for (const file of readdirSync(folder)
    .filter((f) => /^native-.*\.json$/.test(f))
    .sort()) {
    const { benchmarks } = JSON.parse(
      readFileSync(path.join(folder, file), "utf8"),
    );
    const results = new Map();
    for (const b of benchmarks) {
      const aggregated = b.run_type === "aggregate";
      if (aggregated && b.aggregate_name !== "median") continue;
      const name = aggregated ? b.run_name : b.name;
      if (
        !aggregated &&
        benchmarks.some(
          (other) => other.run_type === "aggregate" && other.run_name === name,
        )
      )
        continue;
      results.set(name, { ms: b.real_time * toMs[b.time_unit] });
    }
    rows.push(...pairedRows(results, file.replace(/^native-|\.json$/g, "")));
  }
  return rows;
}

// The agent bridge against nginx on the same machine in the same run: the counters its benchmark
// reports (percentiles, requests a second), each with its goal.
function bridgeRows() {
  const file = path.join(folder, "native-halyx_agent_bridge_bench.json");
  let benchmarks;
  try {
    ({ benchmarks } = JSON.parse(readFileSync(file, "utf8")));
  } catch {
    return [];
  }
  const counter = (name, key) =>
    benchmarks.find(
      (b) => plainName(b.name).replace(/\/threads:\d+/, "") === name,
    )?.[key];
  const measures = [
    [
      "health_latency",
      "p50_us",
      "µs",
      "goal ≤ 1.3",
      "health p50, one connection per request",
    ],
    [
      "health_throughput",
      "requests_per_s",
      "req/s",
      "goal ≥ 0.8",
      "health throughput on 64 connections",
    ],
    [
      "health_under_slow_peers",
      "p99_us",
      "µs",
      "goal ≤ 1.5",
      "health p99 with 200 slowloris sockets open",
    ],
  ];
  return measures.map(([bench, key, unit, goal, measure]) => {
    const ours = counter(`${bench}/halyx`, key);
    const reference = counter(`${bench}/nginx`, key);
    return {
      measure: `agent bridge vs nginx: ${measure}`,
      ours,
      reference,
      ratio:
        ours === undefined || reference === undefined
          ? undefined
          : ours / reference,
      goal,
      unit,
    };
  });
}

function vitestRows() {
  const { files } = JSON.parse(
    readFileSync(path.join(folder, "vitest.json"), "utf8"),
  );
  const results = new Map();
  for (const group of files.flatMap((f) => f.groups))
    for (const b of group.benchmarks) results.set(b.name, { ms: b.median });
  return pairedRows(results, "vitest");
}

function sizeRows() {
  const binary = path.join(repoRoot, "build", "corvanthe-halyx");
  const stripped = path.join(folder, "corvanthe-halyx.stripped");
  execFileSync("strip", ["-o", stripped, binary]);
  const blob = statSync(
    path.join(repoRoot, "build", "generated", "assets", "embedded_assets.bin"),
  ).size;
  const shell = statSync(stripped).size - blob;
  rmSync(stripped);
  const mb = (bytes) => bytes / 1e6;
  return [
    {
      measure: "stripped shell without the asset blob (goal ≤ 2 MB)",
      ours: mb(shell),
      unit: "MB",
    },
    { measure: "asset blob", ours: mb(blob), unit: "MB" },
  ];
}

const appRows = appRunRows(folder);
// The agent bridge's page road against its native answer (agent_bridge_rpc.mjs), when it ran.
const agentFile = path.join(folder, "agent_bridge_rpc.json");
const agentRows = existsSync(agentFile)
  ? JSON.parse(readFileSync(agentFile, "utf8")).rows
  : [];
// The page's heartbeat during large inputs and the compute deadline (page_stalls.mjs), when it ran.
const stallFile = path.join(folder, "page_stalls.json");
const stallRows = existsSync(stallFile)
  ? JSON.parse(readFileSync(stallFile, "utf8")).rows
  : [];
// What the page loaded at start and each lazy area's first open (first_open.mjs), when it ran.
const firstOpenFile = path.join(folder, "first_open.json");
const firstOpenRows = existsSync(firstOpenFile)
  ? JSON.parse(readFileSync(firstOpenFile, "utf8")).rows
  : [];
// Beside the memory rows: the start-up script that the memory pays for, and what each area costs
// when it is first opened.
const rows = [
  ...appRows,
  ...startSetRows(path.join(repoRoot, "assets")),
  ...firstOpenRows,
  ...agentRows,
  ...stallRows,
  ...sizeRows(),
  ...nativeRows(),
  ...bridgeRows(),
  ...vitestRows(),
];

const number = (value, unit) =>
  value === undefined
    ? "—"
    : `${value >= 100 ? value.toFixed(0) : value >= 1 ? value.toFixed(2) : value.toFixed(3)}${unit ? ` ${unit}` : ""}`;
// The verdict is the ratio column: on a shared machine only the ratio within a pair says anything,
// so for the app's rows it is the median of the paired ratios (ours ÷ reference of each pair, the
// median over the pairs and then over the runs), while "ours" and "reference" are the medians of
// each side. The quotient of those two medians is printed beside it so a reader dividing the
// columns finds their own figure; where nothing was paired the two are the same.
const cells = rows.map((r) => [
  r.measure,
  number(r.ours, r.unit),
  number(r.reference, r.unit),
  r.ratio === undefined
    ? "—"
    : `${r.ratio.toFixed(2)} ×${r.goal ? ` (${r.goal})` : ""}${
        r.runRatios
          ? `, runs ${r.runRatios.map((x) => x.toFixed(2)).join(" / ")}`
          : ""
      }`,
  r.ours === undefined || r.reference === undefined || r.reference === 0
    ? "—"
    : `${(r.ours / r.reference).toFixed(2)} ×`,
]);
const header = [
  "measure",
  "ours",
  "reference",
  "ratio (median of paired ours ÷ reference)",
  "ours ÷ reference (quotient of the medians)",
];
const widths = header.map((h, i) =>
  Math.max(h.length, ...cells.map((c) => c[i].length)),
);
const line = (c) =>
  `| ${c.map((text, i) => text.padEnd(widths[i])).join(" | ")} |`;
console.log(line(header));
console.log(`|${widths.map((w) => "-".repeat(w + 2)).join("|")}|`);
for (const c of cells) console.log(line(c));
