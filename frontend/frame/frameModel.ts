// Small pure pieces of the application frame: tabs, badges, shortcuts, the engine log's lines
// and the provider readiness shown to the routing picker.

import type { ProviderId } from "../models/modelCatalogue";
import type { AppSettings } from "../settings/settingsRecord";
import type { KeyLike } from "../missions/views/define/goalKeys";

export const FRAME_TABS = [
  { id: "define", label: "Define" },
  { id: "schedule", label: "Schedule" },
  { id: "history", label: "History" },
  { id: "macros", label: "Macros" },
  { id: "skills", label: "Skills" },
  { id: "insights", label: "Insights" },
] as const;

export type TabId = (typeof FRAME_TABS)[number]["id"];

export const LEFT_RAIL_WIDTH = 40;
export const LEFT_PANEL_WIDTH = 320;
export const SIDEBAR_WIDTH = { normal: 400, wide: 640 } as const;
export const ENGINE_LOG_HEIGHT = { collapsed: 32, open: 256 } as const;
export const SPLASH_FADE_MS = 750;
// The Skills panel listens for it; the frame sends it.
export { OPEN_SKILL_RUN_EVENT } from "../missions/views/skillsPanelModel";
export const ONBOARDING_REPLAY_EVENT = "corvanthe-halyx:onboarding-replay";

export function tailorBadge(candidates: number): string | null {
  if (candidates <= 0) return null;
  return candidates > 9 ? "9+" : String(candidates);
}

export function unreadTitle(count: number): string {
  return `${count} unread alert(s)`;
}

/** Ctrl+K or Cmd+K, in either case of K. */
export function isPaletteShortcut(event: KeyLike): boolean {
  return (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "k";
}

export function engineLogLabel(lines: number): string {
  return `${lines} line${lines === 1 ? "" : "s"}`;
}

export type LogTone = "error" | "success" | "plain";

/** A "[time]" prefix is shown dimmed; the rest is coloured by what it says. */
export function splitEngineLogLine(line: string): { prefix: string; rest: string; tone: LogTone } {
  let prefix = "";
  let rest = line;
  if (line.startsWith("[")) {
    const end = line.indexOf("]");
    if (end >= 0) {
      prefix = line.slice(0, end + 1);
      rest = line.slice(end + 1);
    }
  }
  const lower = rest.toLowerCase();
  const tone: LogTone = lower.includes("error") ? "error" : lower.includes("completed") ? "success" : "plain";
  return { prefix, rest, tone };
}

export interface ProviderReadiness {
  google: boolean;
  anthropic: boolean;
  openai: boolean;
  openCodeGo: boolean;
  openRouter: boolean;
  webgpu: boolean;
  corvanthe: boolean;
  openAiCompatible: boolean;
}

/** Readiness by the catalogue's provider ids, as the pickers read it. */
export function readinessByProvider(r: ProviderReadiness): Partial<Record<ProviderId, boolean>> {
  return {
    google: r.google,
    anthropic: r.anthropic,
    openai: r.openai,
    "opencode-go": r.openCodeGo,
    openrouter: r.openRouter,
    webllm: r.webgpu,
    corvanthe: r.corvanthe,
    "openai-compatible": r.openAiCompatible,
  };
}

export function providerReadiness(
  settings: AppSettings,
  environment: { webgpu: boolean; runtimeHealth: string },
): ProviderReadiness {
  const has = (key: string) => key.trim().length > 0;
  return {
    google: has(settings.apiKeys.google),
    anthropic: has(settings.apiKeys.anthropic),
    openai: has(settings.apiKeys.openai),
    openCodeGo: has(settings.apiKeys.openCodeGo),
    openRouter: has(settings.apiKeys.openRouter),
    webgpu: environment.webgpu,
    corvanthe: environment.runtimeHealth === "online",
    openAiCompatible: has(settings.openAiCompatible.baseUrl) && settings.openAiCompatible.models.length > 0,
  };
}
