// Choosing among a browser's DevTools targets, and telling a Chromium-family browser by its process.

/** An entry of the browser's "/json/list". */
export interface CdpTarget {
  id: string;
  type: string;
  title: string;
  url: string;
  webSocketDebuggerUrl?: string;
}

const BROWSER_SUFFIX =
  /\s*[-\u2014]\s*(google chrome|microsoft ?edge|mozilla firefox|brave|opera|vivaldi|chromium)\s*$/i;

/** A window title without its trailing browser name ("Inbox - Google Chrome" → "Inbox"). */
export function stripBrowserSuffix(title: string): string {
  return title.replace(BROWSER_SUFFIX, "").trim();
}

const CHROMIUM_PROCESSES = new Set(["chrome", "msedge", "brave", "vivaldi", "opera", "chromium", "arc", "thorium"]);

export function isChromiumProcess(processName: string): boolean {
  return CHROMIUM_PROCESSES.has(
    processName
      .toLowerCase()
      .trim()
      .replace(/\.exe$/, ""),
  );
}

/** Page targets that can be connected to; nothing else (service workers, the browser's own UI) is acted on. */
export function connectablePages(targets: readonly CdpTarget[]): CdpTarget[] {
  return targets.filter((target) => target.type === "page" && Boolean(target.webSocketDebuggerUrl));
}

/**
 * The page shown in the window of that title. Without a title match the only page is taken, and
 * with several pages none: keys sent to a guessed tab would land in the wrong page.
 */
export function pickTargetForWindowTitle(targets: readonly CdpTarget[], windowTitle: string): CdpTarget | null {
  const pages = connectablePages(targets);
  if (pages.length === 0) return null;
  const wanted = stripBrowserSuffix(windowTitle).toLowerCase();
  const match = pages.find((page) => page.title.trim().toLowerCase() === wanted);
  if (match) return match;
  return pages.length === 1 ? pages[0] : null;
}

/**
 * A DevTools socket on this machine. The JSON endpoints are answered by whatever listens on the
 * port, so a socket URL elsewhere is never followed.
 */
export function isLoopbackSocketUrl(url: string): boolean {
  return /^ws:\/\/(127\.0\.0\.1|localhost|\[::1\]):\d{1,5}\//i.test(url);
}

/**
 * The well-formed entries of a "/json/list" answer that can be connected to. An entry without a
 * loopback socket URL (a service worker, a socket elsewhere) is no target: not listed, not matched
 * by title, never picked.
 */
export function parseTargetList(value: unknown): CdpTarget[] {
  if (!Array.isArray(value)) return [];
  const targets: CdpTarget[] = [];
  for (const entry of value) {
    if (typeof entry !== "object" || entry === null) continue;
    const item = entry as Record<string, unknown>;
    if (typeof item.id !== "string" || typeof item.type !== "string") continue;
    const socket = item.webSocketDebuggerUrl;
    if (typeof socket !== "string" || !isLoopbackSocketUrl(socket)) continue;
    targets.push({
      id: item.id,
      type: item.type,
      title: typeof item.title === "string" ? item.title : "",
      url: typeof item.url === "string" ? item.url : "",
      webSocketDebuggerUrl: socket,
    });
  }
  return targets;
}
