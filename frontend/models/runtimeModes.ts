// The vocabulary of the model runtime: model ids that name a class of work and a disposition,
// their canonical form, the built-in modes and the routing presets. Pure data and functions.

export const RUNTIME_DISPOSITIONS = ["auto", "fast", "deep", "cheap", "local", "fusion", "cluster"] as const;
export const RUNTIME_CLASSES = [
  "text",
  "code",
  "vision",
  "perception",
  "image",
  "video",
  "speech",
  "transcribe",
  "music",
  "embed",
  "judge",
] as const;

export type RuntimeDisposition = (typeof RUNTIME_DISPOSITIONS)[number];
export type RuntimeClass = (typeof RUNTIME_CLASSES)[number];
export type RuntimeOutputKind = "text" | "image" | "video" | "audio" | "vector";
export type RuntimeAvailability = "ready" | "admittable" | "cloud" | "unavailable";
export type RuntimeResolution = "alias" | "canonical" | "fallback-class-auto" | "fallback-auto" | "suffix-knob";

const KNOBS: Record<string, RuntimeDisposition> = {
  nitro: "fast",
  floor: "cheap",
  local: "local",
  race: "auto",
  fused: "fusion",
};

export function isRuntimeDisposition(value: unknown): value is RuntimeDisposition {
  return typeof value === "string" && (RUNTIME_DISPOSITIONS as readonly string[]).includes(value);
}

export function isRuntimeClass(value: unknown): value is RuntimeClass {
  return typeof value === "string" && (RUNTIME_CLASSES as readonly string[]).includes(value);
}

export function isRuntimeModelId(text: unknown): boolean {
  if (typeof text !== "string") return false;
  const id = text.trim().toLowerCase();
  return id === "corvanthe" || id.startsWith("corvanthe/") || id.startsWith("corvanthe-");
}

export interface ParsedRuntimeModelId {
  input: string;
  class: RuntimeClass | null;
  disposition: RuntimeDisposition;
  resolution: RuntimeResolution;
  unknownClass?: string;
}

export function parseRuntimeModelId(text: string): ParsedRuntimeModelId | undefined {
  if (!isRuntimeModelId(text)) return undefined;
  const input = text.trim();
  const lowered = input.toLowerCase();
  if (lowered === "corvanthe" || lowered === "corvanthe/runtime")
    return { input, class: null, disposition: "auto", resolution: "alias" };
  const rewritten = lowered.startsWith("corvanthe-") ? `corvanthe/${lowered.slice(10)}` : lowered;
  let rest = rewritten.slice("corvanthe/".length);
  let knob: RuntimeDisposition | undefined;
  const colon = rest.indexOf(":");
  if (colon >= 0) {
    const name = rest.slice(colon + 1);
    knob = Object.hasOwn(KNOBS, name) ? KNOBS[name] : undefined;
    rest = rest.slice(0, colon);
  }
  let parsed: ParsedRuntimeModelId;
  const dot = rest.indexOf(".");
  if (dot >= 0) {
    const head = rest.slice(0, dot);
    const tail = rest.slice(dot + 1);
    if (isRuntimeClass(head)) {
      parsed = isRuntimeDisposition(tail)
        ? { input, class: head, disposition: tail, resolution: "canonical" }
        : { input, class: head, disposition: "auto", resolution: "fallback-class-auto" };
    } else {
      parsed = { input, class: null, disposition: "auto", resolution: "fallback-auto", unknownClass: head };
    }
  } else if (isRuntimeDisposition(rest)) {
    parsed = { input, class: null, disposition: rest, resolution: "canonical" };
  } else if (isRuntimeClass(rest)) {
    parsed = { input, class: rest, disposition: "auto", resolution: "canonical" };
  } else if (rest === "runtime" || rest === "") {
    parsed = { input, class: null, disposition: "auto", resolution: "alias" };
  } else {
    parsed = { input, class: null, disposition: "auto", resolution: "fallback-auto" };
  }
  if (knob) {
    parsed.disposition = knob;
    parsed.resolution = "suffix-knob";
  }
  return parsed;
}

export function runtimeModelIdFor(
  cls: RuntimeClass | null | undefined,
  disposition?: RuntimeDisposition | null,
): string {
  if (cls && disposition && disposition !== "auto") return `corvanthe/${cls}.${disposition}`;
  if (cls) return `corvanthe/${cls}`;
  return `corvanthe/${disposition ?? "auto"}`;
}

export function runtimeModeHeader(
  cls: RuntimeClass | null | undefined,
  disposition?: RuntimeDisposition | null,
): string {
  return runtimeModelIdFor(cls, disposition).slice("corvanthe/".length);
}

export function runtimeOutputKind(cls: RuntimeClass | null | undefined): RuntimeOutputKind {
  switch (cls) {
    case "image":
      return "image";
    case "video":
      return "video";
    case "speech":
    case "music":
      return "audio";
    case "embed":
      return "vector";
    default:
      return "text";
  }
}

export function producesText(cls: RuntimeClass | null | undefined): boolean {
  return runtimeOutputKind(cls) === "text" && cls !== "transcribe";
}

const capitalise = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

export function runtimeModeDisplayName(
  cls: RuntimeClass | null | undefined,
  disposition?: RuntimeDisposition | null,
): string {
  if (cls && disposition && disposition !== "auto") return `Corvanthe ${capitalise(cls)} · ${capitalise(disposition)}`;
  if (cls) return `Corvanthe ${capitalise(cls)}`;
  return `Corvanthe ${capitalise(disposition ?? "auto")}`;
}

export interface RuntimeModeDefinition {
  id: string;
  name: string;
  class: RuntimeClass | null;
  disposition: RuntimeDisposition;
  produces: RuntimeOutputKind;
  accepts: string[];
  description: string;
}

const ALL_INPUTS = ["text", "image", "audio", "pdf"];

function mode(
  id: string,
  name: string,
  cls: RuntimeClass | null,
  disposition: RuntimeDisposition,
  produces: RuntimeOutputKind,
  accepts: string[],
  description: string,
): RuntimeModeDefinition {
  return { id, name, class: cls, disposition, produces, accepts, description };
}

export const RUNTIME_MODES: readonly RuntimeModeDefinition[] = [
  mode(
    "corvanthe/auto",
    "Corvanthe Auto",
    null,
    "auto",
    "text",
    ALL_INPUTS,
    "Adaptive default. Works out what the request needs, uses what is already loaded, loads more only when there is room.",
  ),
  mode(
    "corvanthe/fast",
    "Corvanthe Fast",
    null,
    "fast",
    "text",
    ALL_INPUTS,
    "Lowest TTFT. Ready models only; refuses rather than waiting on a load.",
  ),
  mode(
    "corvanthe/deep",
    "Corvanthe Deep",
    null,
    "deep",
    "text",
    ALL_INPUTS,
    "Highest quality. Frontier routes and second opinions permitted.",
  ),
  mode(
    "corvanthe/cheap",
    "Corvanthe Cheap",
    null,
    "cheap",
    "text",
    ALL_INPUTS,
    "Minimises marginal cost. Free/local/subscription first.",
  ),
  mode("corvanthe/local", "Corvanthe Local", null, "local", "text", ALL_INPUTS, "On-device only. No cloud, ever."),
  mode(
    "corvanthe/fusion",
    "Corvanthe Fusion",
    null,
    "fusion",
    "text",
    ALL_INPUTS,
    "Family-diverse panel plus a judge.",
  ),
  mode(
    "corvanthe/cluster",
    "Corvanthe Cluster",
    null,
    "cluster",
    "text",
    ["text"],
    "Answers from one cluster node only — no race, no substitute (PRD §6).",
  ),
  mode("corvanthe/text", "Corvanthe Text", "text", "auto", "text", ["text"], "Pinned text; no class detection."),
  mode("corvanthe/code", "Corvanthe Code", "code", "auto", "text", ["text"], "Code synthesis and repair."),
  mode(
    "corvanthe/vision",
    "Corvanthe Vision",
    "vision",
    "auto",
    "text",
    ["text", "image", "pdf"],
    "Reads images, screenshots and pages, then answers.",
  ),
  mode(
    "corvanthe/perception",
    "Corvanthe Perception",
    "perception",
    "auto",
    "text",
    ["text", "pdf", "image"],
    "Pulls structure out of documents: text, tables, layout.",
  ),
  mode("corvanthe/image", "Corvanthe Image", "image", "auto", "image", ["text", "image"], "Makes a still."),
  mode(
    "corvanthe/video",
    "Corvanthe Video",
    "video",
    "auto",
    "video",
    ["text", "image"],
    "Makes a clip. One core at a time; minutes, not seconds.",
  ),
  mode("corvanthe/speech", "Corvanthe Speech", "speech", "auto", "audio", ["text"], "Reads text aloud."),
  mode(
    "corvanthe/transcribe",
    "Corvanthe Transcribe",
    "transcribe",
    "auto",
    "text",
    ["audio", "video"],
    "Turns audio or video into text.",
  ),
  mode("corvanthe/music", "Corvanthe Music", "music", "auto", "audio", ["text"], "Composes a score."),
  mode("corvanthe/embed", "Corvanthe Embed", "embed", "auto", "vector", ["text"], "Turns text into vectors."),
  mode("corvanthe/judge", "Corvanthe Judge", "judge", "auto", "text", ["text"], "Grades an answer against a rubric."),
];

export function isBuiltinRuntimeModeId(id: string): boolean {
  return RUNTIME_MODES.some((m) => m.id === id);
}

export interface RuntimePreset {
  id: "balanced" | "private" | "fast";
  label: string;
  hint: string;
  planning: string;
  vision: string;
  reasoning: string;
}

export const RUNTIME_PRESETS: readonly RuntimePreset[] = [
  {
    id: "balanced",
    label: "Balanced",
    hint: "Deep for plans, Vision for screenshots, Auto for everything else.",
    planning: "corvanthe/deep",
    vision: "corvanthe/vision",
    reasoning: "corvanthe/auto",
  },
  {
    id: "private",
    label: "Private (on-device)",
    hint: "Never leaves the machine — every task pinned to .local.",
    planning: "corvanthe/local",
    vision: "corvanthe/vision.local",
    reasoning: "corvanthe/local",
  },
  {
    id: "fast",
    label: "Fast",
    hint: "Ready models only; refuses rather than waiting on a load.",
    planning: "corvanthe/fast",
    vision: "corvanthe/vision.fast",
    reasoning: "corvanthe/fast",
  },
];

export interface RuntimeRoute {
  class: RuntimeClass | null;
  disposition: RuntimeDisposition;
  model: string;
  modeHeader: string;
  classPinnedBy: "user" | "requirement" | null;
  droppedClass?: "vision";
  v1Identical: boolean;
}

export function resolveRuntimeRoute(
  modelId: string,
  hasImage: boolean,
  availability?: Partial<Record<string, RuntimeAvailability>> | null,
): RuntimeRoute {
  const parsed = parseRuntimeModelId(modelId);
  let cls: RuntimeClass | null = parsed?.class ?? null;
  const disposition: RuntimeDisposition = parsed?.disposition ?? "auto";
  let classPinnedBy: RuntimeRoute["classPinnedBy"] = cls ? "user" : null;
  let droppedClass: "vision" | undefined;
  if (!cls && hasImage) {
    if (availability?.vision === "unavailable") {
      droppedClass = "vision";
    } else {
      cls = "vision";
      classPinnedBy = "requirement";
    }
  }
  const route: RuntimeRoute = {
    class: cls,
    disposition,
    model: runtimeModelIdFor(cls, disposition),
    modeHeader: runtimeModeHeader(cls, disposition),
    classPinnedBy,
    v1Identical: !cls && !hasImage,
  };
  if (droppedClass) route.droppedClass = droppedClass;
  return route;
}
