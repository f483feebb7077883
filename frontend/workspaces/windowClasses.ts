// The side panel's window classes, their sort ranks and the groups it shows them in.

import { BROWSER_PROCESSES } from "../desktop/actionParams";

export type WindowClass = "browser" | "app" | "system" | "background";
export type WindowGroup = "browser" | "app" | "other";

export interface ClassifiedWindow {
  title: string;
  processName: string;
  bounds: { width: number; height: number };
  minimized: boolean;
}

const BACKGROUND_PROCESSES = new Set([
  "dwm",
  "sihost",
  "ctfmon",
  "runtimebroker",
  "searchhost",
  "searchapp",
  "startmenuexperiencehost",
  "shellexperiencehost",
  "lockapp",
  "widgets",
  "widgetservice",
  "nvcontainer",
]);

const BROWSER_TITLE =
  /[-\u2014]\s*(google chrome|microsoft edge|mozilla firefox|brave|opera|vivaldi|chromium|arc browser)\s*$/i;

const SYSTEM_PROCESSES = new Set([
  "taskmgr",
  "textinputhost",
  "systemsettings",
  "applicationframehost",
  "snippingtool",
  "screenclippinghost",
  "screensketch",
  "securityhealthhost",
  "systemsettingsbroker",
]);

const SYSTEM_TITLES = new Set([
  "task manager",
  "microsoft text input application",
  "settings",
  "snipping tool",
  "windows security",
  "program manager",
  "windows input experience",
]);

export function windowClassOf(window: ClassifiedWindow): WindowClass {
  const process = window.processName
    .toLowerCase()
    .trim()
    .replace(/\.exe$/, "");
  const title = window.title;
  const sliver = !window.minimized && (window.bounds.width <= 1 || window.bounds.height <= 1);
  if (title.trim() === "" || /^\[.*\]$/.test(title.trim()) || sliver || BACKGROUND_PROCESSES.has(process))
    return "background";
  if (BROWSER_PROCESSES.has(process) || BROWSER_TITLE.test(title)) return "browser";
  if (SYSTEM_PROCESSES.has(process) || SYSTEM_TITLES.has(title.trim().toLowerCase())) return "system";
  return "app";
}

const RANKS: Record<WindowClass, number> = { browser: 0, app: 1, system: 2, background: 3 };

export function windowRankOf(windowClass: WindowClass): number {
  return RANKS[windowClass];
}

export function windowGroupOf(windowClass: WindowClass): WindowGroup {
  return windowClass === "browser" || windowClass === "app" ? windowClass : "other";
}

export const WINDOW_GROUP_HEADINGS: Record<WindowGroup, string> = {
  browser: "Browsers",
  app: "Apps",
  other: "Background & system",
};
