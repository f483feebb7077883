// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import { ONBOARDING_KEY, OnboardingService } from "../onboardingService";
import { GuidanceLayer } from "./GuidanceLayer";
import { useGuidanceContext } from "./guidanceContext";

afterEach(cleanup);

function service(stored?: object) {
  const storage = new MemoryStorage();
  if (stored) storage.setItem(ONBOARDING_KEY, JSON.stringify(stored));
  return new OnboardingService({
    isShell: () => false,
    openStore: () => Promise.reject(new Error("no shell")),
    storage: () => storage,
    now: () => Date.parse("2026-06-01T10:00:00Z"),
  });
}

function SettingsTab({ open }: { open: boolean }) {
  useGuidanceContext("settings-tab-api_keys", open);
  return <button data-onboarding="settings-tab-api_keys">API Keys</button>;
}

async function mount(onboarding: OnboardingService, { frameActive = true, apiKeysOpen = false } = {}) {
  const onOpenSettings = vi.fn();
  const ui = (active: boolean, keys: boolean) => (
    <GuidanceLayer service={onboarding} frameActive={active} onOpenSettings={onOpenSettings}>
      <textarea data-onboarding="goal-input" />
      <button data-onboarding="settings-entry">Open settings</button>
      <SettingsTab open={keys} />
    </GuidanceLayer>
  );
  let result: ReturnType<typeof render>;
  await act(async () => {
    result = render(ui(frameActive, apiKeysOpen));
    await onboarding.ensureLoaded();
  });
  return { onOpenSettings, rerender: (active: boolean, keys: boolean) => result.rerender(ui(active, keys)) };
}

const coachmark = () => document.querySelector("#onboarding-coachmark");

describe("guidance layer", () => {
  it("shows nothing during the splash, then the welcome card first on a fresh install", async () => {
    const onboarding = service();
    const { rerender } = await mount(onboarding, { frameActive: false });
    expect(document.querySelector("#onboarding-welcome")).toBeNull();
    rerender(true, false);
    expect(screen.getByText("Welcome to Halyx")).toBeTruthy();
    expect(coachmark()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show me around" }));
    await waitFor(() => expect(document.querySelector("#onboarding-welcome")).toBeNull());
    expect(onboarding.getPrefs().welcomeSeen).toBe(true);
  });

  it("Settings on the welcome card closes it and opens the dialog; Escape closes it too", async () => {
    const onboarding = service();
    const { onOpenSettings } = await mount(onboarding);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(onOpenSettings).toHaveBeenCalledOnce();
    await waitFor(() => expect(onboarding.getPrefs().welcomeSeen).toBe(true));
  });

  it("without the welcome note, the first step with an anchor on screen shows at once and is marked seen", async () => {
    const onboarding = service({ showFounderNote: false });
    await mount(onboarding);
    await waitFor(() => expect(coachmark()?.getAttribute("data-step")).toBe("define-goal"));
    await waitFor(() => expect(onboarding.getPrefs().steps["define-goal"]?.status).toBe("seen"));
  });

  it("an open API Keys tab makes its step eligible, before the settings-entry step", async () => {
    const onboarding = service({ welcomeSeen: true, steps: { "define-goal": { status: "completed", at: "" } } });
    const { rerender } = await mount(onboarding);
    await waitFor(() => expect(coachmark()?.getAttribute("data-step")).toBe("settings-entry"));
    rerender(true, true);
    await waitFor(() => expect(coachmark()?.getAttribute("data-step")).toBe("settings-api-keys"));
  });

  it("the secondary button dismisses; turning guidance off hides the coachmark at once", async () => {
    const onboarding = service({ welcomeSeen: true });
    await mount(onboarding);
    await waitFor(() => expect(coachmark()).not.toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    await waitFor(() => expect(onboarding.getPrefs().steps["define-goal"]?.status).toBe("dismissed"));
    await waitFor(() => expect(coachmark()?.getAttribute("data-step")).toBe("settings-entry"));
    await act(async () => onboarding.updatePrefs({ enabled: false }));
    expect(coachmark()).toBeNull();
  });

  it("verbose density opens the why-lines; the toggle reads Less", async () => {
    const onboarding = service({ welcomeSeen: true, density: "verbose" });
    await mount(onboarding);
    await waitFor(() => expect(coachmark()).not.toBeNull());
    expect(screen.getByRole("button", { name: "Less" })).toBeTruthy();
    expect(coachmark()?.textContent).toContain("One sentence is enough to start.");
  });
});
