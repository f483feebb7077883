import { describe, expect, it, vi } from "vitest";
import {
  DAY_MS,
  type HeadAnswer,
  UPDATE_KEYS,
  type UpdateCheckerDeps,
  UpdateCheckerService,
  type UpdaterProgress,
  shouldPromptForUpdate,
} from "./updateCheckerService";

class MemoryStorage {
  data = new Map<string, string>();
  getItem = (k: string) => this.data.get(k) ?? null;
  setItem = (k: string, v: string) => void this.data.set(k, v);
  removeItem = (k: string) => void this.data.delete(k);
}

const NEWER = "Tue, 02 Jun 2026 08:00:00 GMT";
const START = Date.parse("2026-06-01T10:00:00Z");

function setup(overrides: Partial<UpdateCheckerDeps> = {}, storage = new MemoryStorage()) {
  let now = START;
  let head: HeadAnswer = { status: 200, headers: { "last-modified": NEWER, etag: '"b"' } };
  const notify = vi.fn();
  const log = vi.fn();
  const heads: string[] = [];
  const deps: UpdateCheckerDeps = {
    storage: () => storage as unknown as Storage,
    now: () => now,
    isShell: () => true,
    makerOrigin: () => "http://127.0.0.1:4000/",
    currentVersion: async () => "0.8.8",
    head: async (url) => {
      heads.push(url);
      return head;
    },
    getJson: async () => ({ ok: false, json: null }),
    notify,
    log,
    updater: { check: async () => null, downloadAndInstall: async () => undefined },
    restart: async () => undefined,
    openUrl: vi.fn(),
    localDate: (t) => new Date(t).toISOString().slice(0, 10),
    ...overrides,
  };
  const checker = new UpdateCheckerService(deps);
  return {
    checker,
    storage,
    notify,
    log,
    heads,
    deps,
    setHead: (answer: HeadAnswer) => (head = answer),
    advance: (ms: number) => (now += ms),
  };
}

describe("checkForUpdates", () => {
  it.each([
    [404, "Installer not found on 127.0.0.1."],
    [500, "127.0.0.1 returned HTTP 500"],
  ])("HTTP %i fails with its text and a log line", async (status, text) => {
    const t = setup();
    t.setHead({ status, headers: {} });
    await t.checker.checkForUpdates();
    expect(t.checker.getState()).toMatchObject({ status: "error", error: text });
    expect(t.log).toHaveBeenCalledWith("error", "update.check", "Update check against 127.0.0.1 failed", text);
  });

  it("a silent failure goes back to idle with the time of the check", async () => {
    const t = setup({ head: async () => Promise.reject(new Error("Could not connect")) });
    await t.checker.checkForUpdates({ silent: true });
    expect(t.checker.getState()).toMatchObject({ status: "idle", lastCheckedAt: START });
  });

  it("asks with a ts parameter, finds the newer build and announces it once across restarts", async () => {
    const storage = new MemoryStorage();
    const t = setup({}, storage);
    await t.checker.checkForUpdates();
    expect(t.heads[0]).toBe(`http://127.0.0.1:4000/Installers/corvanthe-halyx-latest.exe?ts=${START}`);
    expect(t.checker.getState()).toMatchObject({ status: "update_available", latest: { lastModified: NEWER } });
    expect(t.notify).toHaveBeenCalledWith({
      kind: "update_available",
      severity: "info",
      title: "Update available",
      body: "A newer Halyx build is hosted on 127.0.0.1 (published 2026-06-02). Open Settings → Data & Alerts to install it.",
    });
    const again = setup({}, storage);
    await again.checker.checkForUpdates();
    expect(again.checker.getState().status).toBe("update_available");
    expect(again.notify).not.toHaveBeenCalled();
  });

  it("sends no request and logs nothing without a maker origin", async () => {
    const t = setup({ makerOrigin: () => "" });
    await t.checker.bootCheck();
    await t.checker.checkForUpdates({ silent: true });
    expect(t.checker.getState().status).toBe("idle");
    await t.checker.checkForUpdates();
    expect(t.checker.getState()).toMatchObject({ status: "error", error: "No update host is set for this run." });
    expect(t.heads).toEqual([]);
    expect(t.log).not.toHaveBeenCalled();
    expect(t.storage.getItem(UPDATE_KEYS.lastAutocheck)).toBeNull();
  });
});

describe("prompting", () => {
  it("Later hides the prompt for 24 hours while the state keeps the build", async () => {
    const t = setup();
    await t.checker.checkForUpdates();
    expect(shouldPromptForUpdate(t.checker.getState(), START, t.checker)).toBe(true);
    t.checker.defer();
    expect(shouldPromptForUpdate(t.checker.getState(), START + DAY_MS - 1, t.checker)).toBe(false);
    expect(t.checker.getState().status).toBe("update_available");
    expect(shouldPromptForUpdate(t.checker.getState(), START + DAY_MS, t.checker)).toBe(true);
  });

  it("a skipped build never prompts again; a newer upload does", async () => {
    const storage = new MemoryStorage();
    const t = setup({}, storage);
    await t.checker.checkForUpdates();
    t.checker.skipThisBuild();
    expect(t.checker.getState()).toMatchObject({ status: "up_to_date", latest: null });
    // The same build counted as seen: a restart finds nothing newer.
    const same = setup({}, storage);
    await same.checker.checkForUpdates();
    expect(same.checker.getState().status).toBe("up_to_date");
    const newer = setup({}, storage);
    newer.setHead({ status: 200, headers: { "last-modified": "Wed, 03 Jun 2026 08:00:00 GMT" } });
    await newer.checker.checkForUpdates();
    expect(shouldPromptForUpdate(newer.checker.getState(), START, newer.checker)).toBe(true);
  });
});

describe("bootCheck", () => {
  it("checks at most once in 24 hours, and only in the shell", async () => {
    const t = setup();
    await t.checker.bootCheck();
    t.advance(DAY_MS - 1);
    const second = setup({}, t.storage);
    second.advance(DAY_MS - 1);
    await second.checker.bootCheck();
    expect(t.heads).toHaveLength(1);
    expect(second.heads).toHaveLength(0);
    expect(t.storage.getItem(UPDATE_KEYS.lastAutocheck)).toBe(String(START));
    const browser = setup({ isShell: () => false });
    await browser.checker.bootCheck();
    expect(browser.heads).toHaveLength(0);
    expect(browser.storage.getItem(UPDATE_KEYS.installDate)).toBe(new Date(START).toISOString());
  });
});

describe("downloadAndInstall", () => {
  const events: UpdaterProgress[] = [
    { event: "Started", data: { contentLength: 200 } },
    { event: "Progress", data: { chunkLength: 50 } },
    { event: "Progress", data: { chunkLength: 250 } },
    { event: "Finished" },
  ];

  it("reports progress, installs, marks the build seen and restarts", async () => {
    const restart = vi.fn(async () => undefined);
    const t = setup({
      restart,
      updater: {
        check: async () => ({ version: "0.9.0" }),
        downloadAndInstall: async (onProgress) => events.forEach(onProgress),
      },
    });
    await t.checker.checkForUpdates();
    const seen: string[] = [];
    t.checker.subscribe((s) => seen.push(`${s.status}:${s.progress ?? "-"}`));
    await t.checker.downloadAndInstall();
    expect(seen.slice(1)).toEqual([
      "downloading:0",
      "downloading:0.25",
      "downloading:1",
      "installing:1",
      "ready_to_relaunch:1",
    ]);
    expect(restart).toHaveBeenCalledOnce();
    expect(JSON.parse(t.storage.getItem(UPDATE_KEYS.lastSeen)!)).toMatchObject({ lastModified: NEWER, etag: '"b"' });
  });

  it("a failed install restores the previous watermark, so the build is offered again", async () => {
    const storage = new MemoryStorage();
    const earlier = JSON.stringify({
      lastModified: "Mon, 01 Jun 2026 09:00:00 GMT",
      etag: "",
      contentLength: null,
      seenAt: "x",
    });
    storage.setItem(UPDATE_KEYS.lastSeen, earlier);
    const t = setup(
      {
        updater: {
          check: async () => ({ version: "0.9.0" }),
          downloadAndInstall: async () => Promise.reject(new Error("signature mismatch")),
        },
      },
      storage,
    );
    await t.checker.checkForUpdates();
    await t.checker.downloadAndInstall();
    expect(t.checker.getState()).toMatchObject({ status: "error", error: "signature mismatch" });
    expect(storage.getItem(UPDATE_KEYS.lastSeen)).toBe(earlier);
    expect(t.log).toHaveBeenCalledWith(
      "error",
      "update.install",
      "Update download/install failed",
      "signature mismatch",
    );
    const later = setup({}, storage);
    await later.checker.checkForUpdates();
    expect(later.checker.getState().status).toBe("update_available");
  });

  it("when the updater offers nothing newer, opens the installer download", async () => {
    const openUrl = vi.fn();
    const t = setup({ openUrl });
    await t.checker.checkForUpdates();
    await t.checker.downloadAndInstall();
    expect(openUrl).toHaveBeenCalledWith("http://127.0.0.1:4000/Installers/corvanthe-halyx-latest.exe");
    expect(t.checker.getState()).toMatchObject({ status: "up_to_date", latest: null });
  });
});
