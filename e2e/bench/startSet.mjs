// What the page asks for before its first screen, read from the build (no timing, so the figures do
// not move with the machine's load): index.html, the script and styles it names, and the chunks the
// entry preloads beside its first native call for the composition and the frame.

import { readFileSync, statSync } from "node:fs";
import path from "node:path";

export function startSet(assetsDir) {
  const html = readFileSync(path.join(assetsDir, "index.html"), "utf8");
  const named = [...html.matchAll(/<(?:script|link rel="stylesheet")[^>]*(?:src|href)="\/([^"]+)"/g)].map((m) => m[1]);
  const entry = named.find((file) => file.endsWith(".js"));
  if (!entry) throw new Error(`no entry script in ${assetsDir}/index.html`);
  const code = readFileSync(path.join(assetsDir, entry), "utf8");
  const preloads = [...new Set([...code.matchAll(/"(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]))];
  const size = (file) => statSync(path.join(assetsDir, file)).size;
  const files = ["index.html", ...named, ...preloads];
  return {
    entryBytes: size(entry),
    requests: files.length,
    bytes: files.reduce((sum, file) => sum + size(file), 0),
  };
}

export function startSetRows(assetsDir) {
  const set = startSet(assetsDir);
  return [
    { measure: "page start: the entry chunk", ours: set.entryBytes / 1e3, unit: "kB" },
    { measure: "page start: requests before the first screen", ours: set.requests, unit: "" },
    { measure: "page start: bytes of those requests", ours: set.bytes / 1e3, unit: "kB" },
  ];
}
