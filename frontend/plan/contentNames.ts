// How saved content is named and typed: the content decides its kind and extension, a key or name
// its slug. Shared by mission artifacts, workspace file steps and workspace files, so the same key
// always lands in the same file name.

export type ArtifactContentKind = "html" | "json" | "markdown" | "code" | "text";

const EXTENSIONS: Readonly<Record<ArtifactContentKind, string>> = {
  html: "html",
  json: "json",
  markdown: "md",
  code: "js",
  text: "txt",
};

const MARKDOWN_LINE = /^(#{1,6}\s|```)/m;
const CODE_LINE = /^[ \t]*(?:(?:function|const|let|var|class|import|export)\b|def \b|#include\b)/m;
const HTML_TAG = /<html[\s>]/;

function parsesAsJson(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

export function detectContentKind(content: string): ArtifactContentKind {
  const text = content.trim();
  const lower = text.toLowerCase();
  if (lower.startsWith("<!doctype html") || lower.startsWith("<html") || HTML_TAG.test(lower.slice(0, 512)))
    return "html";
  const braced = (text.startsWith("{") && text.endsWith("}")) || (text.startsWith("[") && text.endsWith("]"));
  if (braced && parsesAsJson(text)) return "json";
  if (MARKDOWN_LINE.test(text)) return "markdown";
  if (CODE_LINE.test(text)) return "code";
  return "text";
}

export function extensionFor(content: string): string {
  return EXTENSIONS[detectContentKind(content)];
}

/** Lower case, runs outside a–z and 0–9 as "_", trimmed of "_", at most 60 characters; `noun` when empty. */
export function keySlug(text: string, noun: string): string {
  const slug = text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, 60)
    .replace(/_+$/, "");
  return slug || noun;
}
