// How a deliverable is named: the storage key gives the stem, the content the extension (the
// content rules live in the plan layer, shared with workspace files).

import { extensionFor, keySlug } from "../../plan/contentNames";

const MIME_TYPES: Readonly<Record<string, string>> = {
  html: "text/html",
  json: "application/json",
  md: "text/markdown",
  js: "text/javascript",
  txt: "text/plain",
};

export function mimeTypeForExtension(extension: string): string {
  return MIME_TYPES[extension] ?? "text/plain";
}

/** The slug of a deliverable's name; "artifact" when nothing is left. */
export function artifactStem(name: string): string {
  return keySlug(name, "artifact");
}

/** stem + "_<n>" for a sequence number above 1 + "." + the extension the content calls for. */
export function artifactFileName(key: string, content: string, sequence?: number): string {
  const suffix = sequence !== undefined && sequence > 1 ? `_${sequence}` : "";
  return `${artifactStem(key)}${suffix}.${extensionFor(content)}`;
}
