// The generated store probe: a store's valid records, one member at a time replaced by each wrong
// shape, are written where the store keeps them (a local-storage key or a store file of the fake
// shell); then the whole app is composed afresh over them, the frame is drawn, and the panels that
// show the store are opened. A case passes when no panel stopped, the store's untouched record is
// still shown, and the stored value is exactly what was written. A store of the user's records is
// then written once through the app's own service (a save of another record), and every varied
// record must still be in it: exactly as written, or (one the reader took) under its id.

import { act, cleanup, render } from "@testing-library/react";
import { vi } from "vitest";
import { FakeNative } from "./fakeNative";

export type ShapeName = "absent" | "null" | "number" | "text" | "list" | "object" | "deep" | "huge";
/** The shapes tried at every member; the two large ones are tried once per store. */
export const SMALL_SHAPES: readonly ShapeName[] = ["absent", "null", "number", "text", "list", "object"];
export const LARGE_SHAPES: readonly ShapeName[] = ["deep", "huge"];
export const DEEP_LEVELS = 10_000;
export const HUGE_CHARS = 2_000_000;

const ABSENT = Symbol("absent");

function deepNesting(random: () => number): unknown {
  let value: unknown = random() < 0.5 ? "leaf" : 1;
  for (let i = 0; i < DEEP_LEVELS; i++) value = random() < 0.5 ? [value] : { a: value };
  return value;
}

function randomText(random: () => number): string {
  const pool = ["x", "", " ", "0", "true", "null", "{}", "ü", "<b>", "09:30"];
  return pool[Math.floor(random() * pool.length)];
}

/** A value of the shape, varied by the generator. */
export function shapeValue(shape: ShapeName, random: () => number): unknown {
  switch (shape) {
    case "absent":
      return ABSENT;
    case "null":
      return null;
    case "number":
      return [0, -1, 7, 1.5, 1e21, -0.25][Math.floor(random() * 6)];
    case "text":
      return randomText(random);
    case "list":
      return [[], ["x"], [null], [1, "x"], [{}]][Math.floor(random() * 5)];
    case "object":
      return [{}, { a: 1 }, { length: 2 }, { id: "x" }][Math.floor(random() * 4)];
    case "deep":
      return deepNesting(random);
    case "huge":
      return "x".repeat(HUGE_CHARS);
  }
}

// ---- members and mutations

export type Path = (string | number)[];

/** Every member path of a record down to `depth`, lists entered at their first entry. */
export function memberPaths(record: unknown, depth = 3, prefix: Path = []): Path[] {
  if (depth === 0 || typeof record !== "object" || record === null) return [];
  const entries: [string | number, unknown][] = Array.isArray(record)
    ? record.length > 0
      ? [[0, record[0]]]
      : []
    : Object.entries(record);
  return entries.flatMap(([key, value]) => {
    const path = [...prefix, key];
    return [path, ...memberPaths(value, depth - 1, path)];
  });
}

/** A copy of the record with the member at `path` replaced (or removed, for the absent shape). */
/** A copy as the shell's store and local storage make one: through JSON, which takes any depth here. */
export const jsonCopy = <T,>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

export function withMember(record: unknown, path: Path, value: unknown): unknown {
  const copy = jsonCopy(record);
  let parent = copy as Record<string | number, unknown>;
  for (const key of path.slice(0, -1)) parent = parent[key] as Record<string | number, unknown>;
  const last = path[path.length - 1];
  if (value !== ABSENT) parent[last] = value;
  else if (Array.isArray(parent)) parent.splice(last as number, 1);
  else delete parent[last];
  return copy;
}

export const pathText = (path: Path) => path.join(".");

// ---- where a store keeps its value

/** A local-storage key, a key of a store file, or a file inside a workspace's folder. */
export type Place =
  { local: string } | { file: string; key: string } | { workspace: string; path: string } | { answer: string };

export interface StoreSeed {
  local: Record<string, string>;
  files: Record<string, Record<string, unknown>>;
  /** Texts of workspace files by "{workspace id}/{path}". */
  workspaceFiles?: Record<string, string>;
  /** What the shell answers to a command, for records the shell keeps (the Tailor corpus's index). */
  answers?: Record<string, unknown>;
}

export const workspaceFileKey = (workspace: string, path: string) => `${workspace}/${path}`;

export function seedOf(place: Place, value: unknown, base: StoreSeed = { local: {}, files: {} }): StoreSeed {
  const seed: StoreSeed = {
    local: { ...base.local },
    files: jsonCopy(base.files),
    workspaceFiles: { ...base.workspaceFiles },
    answers: { ...base.answers },
  };
  // An absent record is a key never set.
  if ("local" in place) {
    if (value !== undefined) seed.local[place.local] = JSON.stringify(value);
  } else if ("file" in place) seed.files[place.file] = { ...(seed.files[place.file] ?? {}), [place.key]: value };
  else if ("workspace" in place)
    seed.workspaceFiles![workspaceFileKey(place.workspace, place.path)] = JSON.stringify(value);
  else seed.answers![place.answer] = value;
  return seed;
}

// ---- the app over a seed

/** A panel to open: a sidebar tab, an Insights tab, a settings tab, or a header button. */
export type View =
  { tab: string } | { insights: string } | { settings: string } | { header: string } | { click: string };

/** The app's composition: its services, as the panels use them. */
export type Composition = typeof import("../app/composition");

export interface Booted {
  native: FakeNative;
  app: Composition;
  /** Runs one change through the app's services and lets its writes land. */
  write(change: (app: Composition) => unknown): Promise<void>;
  /** Opens each view in turn and answers the stop lines of every region seen. */
  open(views: readonly View[]): Promise<string[]>;
  text(): string;
  localValue(key: string): string | null;
  fileValue(file: string, key: string): unknown;
  /** A workspace file's text as the app last wrote it, else as seeded. */
  workspaceFile(workspace: string, path: string): string | undefined;
  close(): void;
}

const settle = async (turns = 3) => {
  for (let i = 0; i < turns; i++)
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
};

/** Turns until the lazily loaded regions have drawn (no progress bar left), within a bound. */
const LOAD_TURNS = 200;
/** The spinner a lazily loaded region shows until its chunk is in. */
const LAZY_SPINNER = '[role=progressbar][aria-label^="Loading"]';
async function settleLoads(): Promise<void> {
  await settle();
  for (let i = 0; i < LOAD_TURNS && document.querySelector(LAZY_SPINNER); i++)
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
    });
  await settle();
}

const stopLines = () =>
  [...document.querySelectorAll("[role=alert]")]
    .map((alert) => alert.textContent ?? "")
    .filter((text) => text.startsWith("This panel stopped"));

function clickWhere(selector: string, name: string): void {
  const found = [...document.querySelectorAll<HTMLElement>(selector)].find(
    (element) =>
      element.getAttribute("title") === name ||
      new RegExp(`^${name.replace(/[^\w ]/g, "\\$&")}\\d*$`).test(element.textContent?.trim() ?? ""),
  );
  act(() => found?.click());
}

async function show(view: View): Promise<void> {
  const escape = () =>
    act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
  const sidebarTab = (name: string) =>
    act(() => document.querySelector<HTMLElement>(`[data-tab="${name.toLowerCase()}"]`)?.click());
  if ("tab" in view) {
    escape();
    sidebarTab(view.tab);
  } else if ("insights" in view) {
    escape();
    sidebarTab("Insights");
    await settleLoads();
    clickWhere("[role=tab]:not([data-tab])", view.insights);
  } else if ("settings" in view) {
    escape();
    act(() => document.querySelector<HTMLElement>("#open-settings")?.click());
    await settleLoads();
    clickWhere("[role=tab]", view.settings);
  } else if ("header" in view) {
    escape();
    clickWhere("header button, button[title]", view.header);
  } else clickWhere("button, [role=tab]", view.click);
  await settleLoads();
}

/** Composes the whole app afresh over the seed and draws the frame. */
export async function bootOver(seed: StoreSeed): Promise<Booted> {
  vi.resetModules();
  localStorage.clear();
  const native = new FakeNative();
  for (const [file, values] of Object.entries(seed.files))
    native.files.set(file, { values: new Map(Object.entries(jsonCopy(values))), written: null });
  const workspaceFiles = new Map(Object.entries(seed.workspaceFiles ?? {}));
  native.answer("environment_read_file", (args) => {
    const path = String(args.relativePath);
    const text = workspaceFiles.get(workspaceFileKey(String(args.environmentId), path));
    if (text === undefined) throw new Error(`no such file: ${path}`);
    return { path, bytes: text.length, truncated: false, text };
  });
  native.answer("environment_write_file", (args) => {
    const path = String(args.relativePath);
    workspaceFiles.set(workspaceFileKey(String(args.environmentId), path), String(args.contents));
    return {
      path: `/work/${String(args.environmentId)}/${path}`,
      relativePath: path,
      bytes: String(args.contents).length,
    };
  });
  for (const [cmd, value] of Object.entries(seed.answers ?? {})) native.answer(cmd, () => jsonCopy(value));
  const remove = native.install(window as never);
  for (const [key, text] of Object.entries(seed.local)) localStorage.setItem(key, text);
  const { settingsService } = await import("../app/bootServices");
  const app = await import("../app/composition");
  const { frameServices } = app;
  const { AppFrame } = await import("../frame/AppFrame");
  await settingsService.ensureLoaded();
  await act(async () => {
    render(<AppFrame services={frameServices} />);
  });
  await settle();
  clickWhere("button", "Skip intro →");
  await settleLoads();
  const seen = new Set<string>(stopLines());
  return {
    native,
    app,
    write: async (change) => {
      await act(async () => {
        await change(app);
      });
      await settle();
    },
    open: async (views) => {
      for (const view of views) {
        await show(view);
        for (const line of stopLines()) seen.add(line);
      }
      return [...seen];
    },
    text: () =>
      [
        document.body.textContent ?? "",
        ...[...document.querySelectorAll<HTMLInputElement>("input, textarea, select")].map((field) => field.value),
      ].join("\n"),
    localValue: (key) => localStorage.getItem(key),
    fileValue: (file, key) => native.files.get(file)?.values.get(key),
    workspaceFile: (workspace, path) => workspaceFiles.get(workspaceFileKey(workspace, path)),
    close: () => {
      cleanup();
      remove();
    },
  };
}
