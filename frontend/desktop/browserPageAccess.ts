// A browser window's page through DevTools, where the user turned it on and the window is a
// Chromium browser: navigation and the page's text. Each use opens its own session and closes it.

import { errorText } from "../common/errorText";
import type { DesktopDoor } from "./desktopDoor";
import type { TrackedWindow } from "./windowRegistry";

/** DevTools page access; the default answers "no browser". */
export interface CdpBrowserService {
  sessionForWindow(title: string, port: number): Promise<CdpSession | null>;
}

export interface CdpSession {
  navigate(url: string): Promise<boolean>;
  pageText(): Promise<{ text: string; url: string } | null>;
  close(): Promise<void>;
}

/** The port a browser started for remote debugging listens on unless the settings say otherwise. */
const DEFAULT_DEVTOOLS_PORT = 9222;

export interface BrowserPageAccessDeps {
  door: DesktopDoor;
  settings: () => { browserAutomation: { cdpEnabled: boolean; port: number } };
  cdp?: CdpBrowserService;
  isChromiumProcess?: (process: string) => boolean;
  log?: (level: "info" | "warn", message: string) => void;
  findWindow(windowId: string): TrackedWindow | undefined;
}

export class BrowserPageAccess {
  constructor(private readonly deps: BrowserPageAccessDeps) {}

  async cdpSessionForWindow(windowId: string): Promise<CdpSession | null> {
    const settings = this.deps.settings().browserAutomation;
    const window = this.deps.findWindow(windowId);
    if (!settings.cdpEnabled || !this.deps.cdp || !window) return null;
    if (!(this.deps.isChromiumProcess?.(window.process_name) ?? false)) return null;
    try {
      return await this.deps.cdp.sessionForWindow(window.title, settings.port || DEFAULT_DEVTOOLS_PORT);
    } catch {
      return null;
    }
  }

  async tryCdpNavigate(windowId: string, url: string): Promise<boolean> {
    return (await this.withSession(windowId, (session) => session.navigate(url))) ?? false;
  }

  async cdpScrapePage(windowId: string): Promise<{ text: string; url: string } | null> {
    return (await this.withSession(windowId, (session) => session.pageText())) ?? null;
  }

  /** Opens the address in the user's default browser. */
  async openUrl(url: string): Promise<void> {
    try {
      await this.deps.door.openUrl(url);
    } catch (error) {
      this.deps.log?.("warn", `openUrl failed: ${errorText(error)}`);
    }
  }

  /** The use's answer; null without a session or when the use threw. */
  private async withSession<T>(windowId: string, use: (session: CdpSession) => Promise<T>): Promise<T | null> {
    const session = await this.cdpSessionForWindow(windowId);
    if (!session) return null;
    try {
      return await use(session);
    } catch {
      return null;
    } finally {
      await session.close().catch(() => {});
    }
  }
}
