// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import { DAY_MS, UpdateCheckerService, type UpdateCheckerDeps } from "../updateCheckerService";
import { AppUpdatesSection } from "./AppUpdatesSection";
import { UpdateBanner } from "./UpdateBanner";

afterEach(cleanup);

const NOW = Date.parse("2026-06-01T10:00:00Z");

function checker(overrides: Partial<UpdateCheckerDeps> = {}) {
  const storage = new MemoryStorage();
  return new UpdateCheckerService({
    storage: () => storage,
    now: () => NOW,
    isShell: () => true,
    makerOrigin: () => "http://127.0.0.1:4000/",
    currentVersion: async () => "0.8.8",
    head: async () => ({ status: 200, headers: { "last-modified": "Tue, 02 Jun 2026 08:00:00 GMT" } }),
    getJson: async () => ({ ok: true, json: { version: "0.9.0" } }),
    notify: vi.fn(),
    log: vi.fn(),
    updater: { check: async () => ({ version: "0.9.0" }), downloadAndInstall: async () => undefined },
    restart: async () => undefined,
    openUrl: vi.fn(),
    localDate: () => "2 June 2026",
    ...overrides,
  });
}

describe("UpdateBanner", () => {
  it("shows an available build; Later hides it while App updates still says so", async () => {
    const service = checker();
    await service.checkForUpdates();
    let now = NOW;
    render(
      <>
        <UpdateBanner checker={service} now={() => now} />
        <AppUpdatesSection checker={service} isShell />
      </>,
    );
    expect(document.querySelector("#update-banner")?.textContent).toContain("A newer build was published 2 June 2026.");
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(document.querySelector("#update-banner")).toBeNull();
    expect(document.querySelector("#app-updates-status")?.textContent).toBe(
      "Update available — a newer build was published 2 June 2026. (v0.9.0)",
    );
    expect(screen.getByRole("button", { name: "Download & Install" })).toBeTruthy();
    now += DAY_MS;
    act(() => service.defer(0));
    expect(document.querySelector("#update-banner")).not.toBeNull();
  });

  it("Don't show again skips the build", async () => {
    const service = checker();
    await service.checkForUpdates();
    render(<UpdateBanner checker={service} now={() => NOW} />);
    const skip = screen.getByRole("button", { name: "Don't show again" });
    expect(skip.getAttribute("title")).toBe(
      "Hide this prompt for this build. A newer upload will ask again; the manual check in Settings keeps working.",
    );
    fireEvent.click(skip);
    expect(document.querySelector("#update-banner")).toBeNull();
    expect(service.getState().status).toBe("up_to_date");
  });

  it("stays through a failed start from it, offering the installer instead", async () => {
    const openUrl = vi.fn();
    const service = checker({
      openUrl,
      updater: {
        check: async () => ({ version: "0.9.0" }),
        downloadAndInstall: async () => Promise.reject(new Error("bad signature")),
      },
    });
    await service.checkForUpdates();
    render(<UpdateBanner checker={service} now={() => NOW} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Update now" })));
    expect(document.querySelector("#update-banner")?.textContent).toContain(
      "Update failed: bad signature. Nothing was installed.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Download installer instead" }));
    expect(openUrl).toHaveBeenCalledWith("http://127.0.0.1:4000/Installers/corvanthe-halyx-latest.exe");
  });

  it("the section names an unreachable host once, with one full stop", async () => {
    const service = checker({ head: async () => ({ status: 404, headers: {} }) });
    render(<AppUpdatesSection checker={service} isShell />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check for Updates" })));
    expect(document.querySelector("#app-updates-status")?.textContent).toBe(
      "Couldn't reach 127.0.0.1: Installer not found on 127.0.0.1. Check your connection and try again.",
    );
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
  });
});
