// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SettingsDialogServices } from "./dialogServices";
import { SettingsDialog } from "./SettingsDialog";
import { type FakeDialog, fakeDialog } from "../../testing/fakeSettingsDialog";
import type { KeyStorageKind } from "../../settings/settingsService";
import type { AppSettings } from "../../settings/settingsRecord";

afterEach(cleanup);

async function open(dialog: FakeDialog, firstTab = "api_keys") {
  await dialog.settings.ensureLoaded();
  // The sections arrive as chunks of their own; loaded first, each tab shows at once.
  await dialog.sections.preload();
  const onClose = vi.fn();
  await act(async () => {
    render(
      <SettingsDialog services={dialog.services} sections={dialog.sections} firstTab={firstTab} onClose={onClose} />,
    );
  });
  return { onClose, user: userEvent.setup() };
}

const tabLabels = () => screen.getAllByRole("tab").map((tab) => tab.textContent);

describe("tabs", () => {
  it("lists five tabs without an agents section and opens api_keys for an unknown or unlisted tab", async () => {
    const dialog = fakeDialog();
    await open(dialog, "agents");
    expect(tabLabels()).toEqual(["API Keys", "Model Routing", "Guidance", "System Logs", "Data & Alerts"]);
    expect(screen.getByRole("tab", { name: "API Keys" }).getAttribute("aria-selected")).toBe("true");
    expect(document.body.textContent).not.toMatch(/not available/i);
    expect(screen.getByRole("tab", { name: "Guidance" }).getAttribute("data-onboarding")).toBe("settings-tab-guidance");
  });

  it("lists all six in order once the agents tab has a section", async () => {
    const dialog = fakeDialog();
    dialog.sections.register("agents", { order: 0, component: () => <p>bridge section</p> });
    dialog.sections.register("data", { order: 10, component: () => <p>backup section</p> });
    const { user } = await open(dialog, "agents");
    expect(tabLabels()).toEqual([
      "API Keys",
      "Model Routing",
      "Guidance",
      "System Logs",
      "Data & Alerts",
      "Agent Bridge",
    ]);
    expect(screen.getByText("bridge section")).toBeTruthy();
    await user.click(screen.getByRole("tab", { name: "Data & Alerts" }));
    const text = document.querySelector("[role=tabpanel]")!.textContent!;
    expect(text.indexOf("App updates")).toBeLessThan(text.indexOf("backup section"));
  });
});

describe("API Keys", () => {
  it.each<[KeyStorageKind, string]>([
    ["protected", "Keys are kept in this computer's keyring."],
    ["session", "No keyring answered; the keys saved in settings.json stay there until one does."],
    ["page", "Keys are kept in this page's memory only."],
  ])("says where keys live: %s", async (kind, line) => {
    const dialog = fakeDialog();
    vi.spyOn(dialog.settings, "keyStorage").mockReturnValue(kind);
    await open(dialog);
    expect(document.querySelector("#key-storage-line")?.textContent).toBe(line);
  });

  it("marks a key typed while no keyring answers as kept for this session, not one the file keeps", async () => {
    const dialog = fakeDialog();
    await dialog.settings.ensureLoaded();
    await dialog.settings.updateSettings({ apiKeys: { google: "AIza-kept" } });
    vi.spyOn(dialog.settings, "keyStorage").mockReturnValue("session");
    vi.spyOn(dialog.settings, "keysKeptInFile").mockReturnValue({ google: "AIza-kept" });
    const { user } = await open(dialog);
    const note = (provider: string) => document.querySelector(`[data-provider=${provider}] .key-note`)?.textContent;
    expect(note("google")).toBeUndefined();
    await user.type(screen.getByLabelText("OpenAI (GPT) key"), "sk-new");
    expect(note("openai")).toBe("Kept for this session only — no keyring answered.");
    await user.type(screen.getByLabelText("Google (Gemini) key"), "2");
    expect(note("google")).toBe("Kept for this session only — no keyring answered.");
  });

  it("Verify for OpenAI is disabled with an empty key; the runtime's runs with the default credential", async () => {
    const dialog = fakeDialog();
    const { user } = await open(dialog);
    const openai = document.querySelector("[data-provider=openai]")!;
    expect(
      within(openai as HTMLElement)
        .getByRole("button", { name: "Verify" })
        .hasAttribute("disabled"),
    ).toBe(true);
    const runtime = document.querySelector("#runtime-section") as HTMLElement;
    await user.click(within(runtime).getAllByRole("button", { name: "Verify" })[0]!);
    expect(dialog.services.verifyKey).toHaveBeenCalledWith("corvanthe", "", "http://127.0.0.1:8088/v1");
    await waitFor(() => expect(runtime.textContent).toContain("Accepted"));
  });

  it("a runtime that answers but refuses the secret says so in the indicator and in red", async () => {
    const fetch = async (url: string) => {
      if (/\/(healthz)$/.test(url)) return new Response("{}", { status: 200 });
      if (url.endsWith("/models")) return new Response("{}", { status: 401 });
      return new Response("{}", { status: 404 });
    };
    const dialog = fakeDialog({ verifyKey: vi.fn(async () => false) }, { fetch });
    const { user } = await open(dialog);
    await waitFor(
      () => expect(document.querySelector("#runtime-health")?.textContent).toBe("online · secret rejected"),
      {
        timeout: 3000,
      },
    );
    const runtime = document.querySelector("#runtime-section") as HTMLElement;
    await user.click(within(runtime).getAllByRole("button", { name: "Verify" })[0]!);
    await waitFor(() => expect(within(runtime).getByText("Rejected by the runtime").className).toContain("red"));
  });

  it("a failed runtime check while unreachable says so", async () => {
    const dialog = fakeDialog({ verifyKey: vi.fn(async () => false) });
    const { user } = await open(dialog);
    const runtime = document.querySelector("#runtime-section") as HTMLElement;
    await user.click(within(runtime).getAllByRole("button", { name: "Verify" })[0]!);
    await waitFor(() => expect(runtime.textContent).toContain("Runtime unreachable"));
  });

  it("typing a link character by character never connects; pasting one connects at once", async () => {
    const dialog = fakeDialog();
    const { user } = await open(dialog);
    const field = document.querySelector("#runtime-base-url") as HTMLInputElement;
    await user.clear(field);
    await user.type(field, "http://127.0.0.1:9/connect#k=abcdefgh");
    expect(dialog.services.checkSecret).not.toHaveBeenCalled();
    await user.clear(field);
    await user.click(field);
    await user.paste("http://127.0.0.1:8090/connect#k=sk-pasted-secret-1234&n=my%20app");
    await waitFor(() =>
      expect(document.querySelector("#quick-connect-result")?.textContent).toBe(
        "Connected from the connect link: http://127.0.0.1:8090/v1 · key …1234 accepted · app my-app. Saved.",
      ),
    );
    const saved = dialog.settings.getSettings();
    expect(saved.corvantheRuntime).toMatchObject({ baseUrl: "http://127.0.0.1:8090/v1", appId: "my-app" });
    expect(saved.apiKeys.corvanthe).toBe("sk-pasted-secret-1234");
    expect(dialog.log).toHaveBeenCalledWith(
      "info",
      "settings.corvanthe",
      "Quick Connect (link via field) → http://127.0.0.1:8090/v1: accepted",
    );
    expect(JSON.stringify(dialog.log.mock.calls)).not.toContain("sk-pasted");
  });

  it("a pasted link to a new, non-loopback host asks first; Cancel saves nothing", async () => {
    const dialog = fakeDialog();
    const { user } = await open(dialog);
    await user.click(document.querySelector("#quick-connect-input")!);
    await user.paste("http://10.9.8.7:8088/connect#k=sk-lan-key-99999");
    await waitFor(() =>
      expect(document.querySelector("#quick-connect-confirm")?.textContent).toContain("Connect Halyx to 10.9.8.7?"),
    );
    expect(dialog.settings.getSettings().apiKeys.corvanthe).toBe("");
    await user.click(
      within(document.querySelector("#quick-connect-confirm") as HTMLElement).getByRole("button", { name: "Cancel" }),
    );
    expect(dialog.settings.getSettings().corvantheRuntime.baseUrl).toBe("http://127.0.0.1:8088/v1");
    await user.click(document.querySelector("#quick-connect-input")!);
    await user.paste("http://10.9.8.7:8088/connect#k=sk-lan-key-99999");
    await waitFor(() => expect(document.querySelector("#quick-connect-confirm")).not.toBeNull());
    await user.click(
      within(document.querySelector("#quick-connect-confirm") as HTMLElement).getByRole("button", { name: "Connect" }),
    );
    await waitFor(() => expect(dialog.settings.getSettings().corvantheRuntime.baseUrl).toBe("http://10.9.8.7:8088/v1"));
  });

  it("Cancel after a Quick Connect keeps the connected key and base URL", async () => {
    const dialog = fakeDialog();
    const { user, onClose } = await open(dialog);
    await user.click(document.querySelector("#quick-connect-input")!);
    await user.paste("http://127.0.0.1:8091/connect#k=kept-key");
    await waitFor(() => expect(document.querySelector("#quick-connect-result")).not.toBeNull());
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalled();
    expect(dialog.settings.getSettings().apiKeys.corvanthe).toBe("kept-key");
    expect(dialog.settings.getSettings().corvantheRuntime.baseUrl).toBe("http://127.0.0.1:8091/v1");
  });

  it.each([
    [
      "an empty clipboard",
      { readText: async () => "" },
      "The clipboard is empty. Copy the connect link (or a screenshot of the QR) and try again.",
    ],
    [
      "an unreadable clipboard",
      { readText: async () => Promise.reject(new Error("denied")) },
      "Halyx could not read the clipboard here. Click the box and press Ctrl+V instead.",
    ],
    [
      "no clipboard at all",
      undefined,
      "Halyx could not read the clipboard here. Click the box and press Ctrl+V instead.",
    ],
    [
      "text that is no connect input",
      { readText: async () => "hello" },
      "The clipboard text is not a Corvanthe connect link. A connect link looks like http://<host>:8088/connect#k=… — copy it from Corvanthe › Console › OpenAI-compatible endpoint (Copy connect link) or scan its Show QR.",
    ],
  ])("Paste with %s", async (_name, clipboard, line) => {
    const base = fakeDialog();
    const dialog = fakeDialog({ quickConnect: { ...base.services.quickConnect, clipboard: () => clipboard } });
    const { user } = await open(dialog);
    await user.click(document.querySelector("#quick-connect-paste")!);
    await waitFor(() => expect(document.querySelector("#quick-connect-message")?.textContent).toBe(line));
  });

  it.each([
    ["NotAllowedError", 'Camera permission was refused. Use "QR image" with a photo or screenshot instead.'],
    ["NotFoundError", 'No camera found on this computer. Use "QR image" or paste the link instead.'],
    ["AbortError", 'The camera could not be opened here. Use "QR image" or paste the link instead.'],
  ])("a camera failing with %s", async (name, line) => {
    const base = fakeDialog();
    const getCamera = async () => Promise.reject(Object.assign(new Error("x"), { name }));
    const dialog = fakeDialog({ quickConnect: { ...base.services.quickConnect, getCamera } });
    const { user } = await open(dialog);
    await user.click(screen.getByRole("button", { name: "Camera" }));
    await waitFor(() => expect(document.querySelector("#qc-camera")?.textContent).toContain(line));
  });

  it("closing the camera stops every track", async () => {
    const stop = vi.fn();
    const stream = { getTracks: () => [{ stop }, { stop }] } as unknown as MediaStream;
    const base = fakeDialog();
    const dialog = fakeDialog({ quickConnect: { ...base.services.quickConnect, getCamera: async () => stream } });
    const { user } = await open(dialog);
    await user.click(screen.getByRole("button", { name: "Camera" }));
    await waitFor(() => expect(document.querySelector("#qc-camera video")).not.toBeNull());
    await user.click(screen.getByRole("button", { name: "Close camera" }));
    expect(stop).toHaveBeenCalledTimes(2);
  });

  it("a QR image connects with the QR image line; no code and unreadable images say so", async () => {
    const base = fakeDialog();
    const decodeImage = vi
      .fn<(image: Blob) => Promise<string | null>>()
      .mockResolvedValueOnce(null)
      .mockResolvedValueOnce("http://127.0.0.1:8092/connect#k=qr-key-0000");
    const dialog = fakeDialog({ quickConnect: { ...base.services.quickConnect, decodeImage } });
    const { user } = await open(dialog);
    const input = document.querySelector("#quick-connect-qr-file") as HTMLInputElement;
    const png = new File([new Uint8Array([1])], "qr.png", { type: "image/png" });
    await user.upload(input, png);
    await waitFor(() =>
      expect(document.querySelector("#quick-connect-message")?.textContent).toBe(
        "No QR code found in that image. Crop closer to the code, or paste the connect link as text.",
      ),
    );
    await user.upload(input, png);
    await waitFor(() =>
      expect(document.querySelector("#quick-connect-result")?.textContent).toBe(
        "Connected from the connect link (QR image): http://127.0.0.1:8092/v1 · key …0000 accepted. Saved.",
      ),
    );
  });

  it("the compatible panel filters from 13 ids, not at 12, and says a rejected key's status", async () => {
    const ids = (n: number) => Array.from({ length: n }, (_, i) => `model-${i}`);
    const discoverCompat = vi
      .fn()
      .mockResolvedValueOnce({ ok: true, reason: "ok", models: ids(12), latencyMs: 4 })
      .mockResolvedValueOnce({ ok: true, reason: "ok", models: ids(13), latencyMs: 4 })
      .mockResolvedValueOnce({ ok: false, reason: "unauthorized", models: [] });
    const dialog = fakeDialog({ discoverCompat } as Partial<SettingsDialogServices>);
    const { user } = await open(dialog);
    await user.type(document.querySelector("#compat-base-url")!, "http://10.0.0.4:1234/v1");
    const discover = screen.getByRole("button", { name: "Discover models" });
    await user.click(discover);
    await waitFor(() => expect(document.querySelector("#compat-status")?.textContent).toBe("12 models · 4 ms"));
    expect(screen.queryByPlaceholderText("filter…")).toBeNull();
    await user.click(discover);
    await waitFor(() => expect(screen.queryByPlaceholderText("filter…")).not.toBeNull());
    await user.click(discover);
    await waitFor(() => expect(document.querySelector("#compat-status")?.textContent).toBe("Key rejected (HTTP 401)"));
  });
});

describe("Model Routing", () => {
  it("marks a chosen preset and unmarks it when the vision picker changes", async () => {
    const dialog = fakeDialog();
    const { user } = await open(dialog, "models");
    const preset = document.querySelector("[data-preset=private]") as HTMLElement;
    await user.click(preset);
    expect(preset.getAttribute("aria-pressed")).toBe("true");
    await user.click(document.querySelector("#picker-vision button")!);
    await user.click(document.querySelector('#picker-vision [data-model="gemini-3.5-flash"]')!);
    expect(preset.getAttribute("aria-pressed")).toBe("false");
  });

  it("stores a synthesis budget of 5000 as 10000 and an empty one as 400000; the port is clamped", async () => {
    const dialog = fakeDialog();
    const { user } = await open(dialog, "models");
    const budget = screen.getByLabelText("Synthesis budget per analysis (tokens)") as HTMLInputElement;
    fireEvent.change(budget, { target: { value: "5000" } });
    fireEvent.blur(budget);
    expect(budget.value).toBe("10000");
    fireEvent.change(budget, { target: { value: "" } });
    fireEvent.blur(budget);
    expect(budget.value).toBe("400000");
    await user.click(screen.getByLabelText(/Chrome DevTools Protocol/));
    const port = document.querySelector("#cdp-port") as HTMLInputElement;
    fireEvent.change(port, { target: { value: "80" } });
    fireEvent.blur(port);
    expect(port.value).toBe("1024");
    await user.click(screen.getByRole("button", { name: "Save Settings" }));
    expect(dialog.settings.getSettings().tailor.synthesisBudgetTokens).toBe(400000);
    expect(dialog.settings.getSettings().browserAutomation.port).toBe(1024);
  });
});

describe("Model Routing: readiness to enforce verification", () => {
  // `runs` distinct runs sharing `outcomes` in turn.
  const history = (outcomes: string, runs: number) =>
    [...outcomes].map((mark, i) => ({
      runId: `run_${i % runs}`,
      planOrSkillId: "plan_a",
      stepId: `s${i}`,
      tierUsed: "uia",
      checks: [],
      outcome: ({ p: "pass", f: "fail", i: "inconclusive" } as const)[mark as "p" | "f" | "i"],
      polledMs: 0,
      latencyMs: 0,
      escalatedToVision: false,
      ts: i,
    }));
  const readinessText = () => screen.queryByRole("status", { name: "Shadow readiness" })?.textContent ?? null;
  const ENFORCE_WARNING = "Enforce can fail or escalate a step";

  it.each([
    [
      "shadow, ready",
      "shadow",
      history("p".repeat(24) + "f", 5),
      "Shadow verification looks stable (25 verdicts across 5 runs, fail rate 4%). You can promote to Enforce.Promote to Enforce",
    ],
    [
      "shadow, not ready",
      "shadow",
      history("pf", 1),
      "Not yet ready to enforce (across all runs):Only 2 verdicts (need 20).Only 1 distinct runs (need 5).Fail rate 50.0% exceeds max 5% (1 of 2 decisive verdicts failed).",
    ],
    [
      "shadow, no verdicts",
      "shadow",
      [],
      "Not yet ready to enforce (across all runs):Only 0 verdicts (need 20).Only 0 distinct runs (need 5).No decisive verdicts yet (need at least one pass or fail to measure fail rate).",
    ],
    ["off", "off", history("p".repeat(25), 5), null],
    ["off, not ready", "off", history("pf", 1), null],
    [
      "enforce, not ready",
      "enforce",
      history("pf", 1),
      "Not yet ready to enforce (across all runs):Only 2 verdicts (need 20).Only 1 distinct runs (need 5).Fail rate 50.0% exceeds max 5% (1 of 2 decisive verdicts failed).",
    ],
    ["enforce, ready", "enforce", history("p".repeat(24) + "f", 5), null],
  ] as const)("%s", async (_case, enforcement, entries, expected) => {
    const dialog = fakeDialog({ verdicts: { list: () => entries, subscribe: () => () => undefined } });
    await dialog.settings.updateSettings({ verification: { enforcement } });
    await open(dialog, "models");
    expect(readinessText()).toBe(expected);
    expect(document.body.textContent?.includes(ENFORCE_WARNING)).toBe(enforcement === "enforce");
  });

  it("Promote to Enforce sets the working copy to Enforce, and a new verdict updates the block", async () => {
    let entries = history("p".repeat(19), 5);
    const listeners = new Set<() => void>();
    const verdicts = {
      list: () => entries,
      subscribe: (listener: () => void) => (listeners.add(listener), () => void listeners.delete(listener)),
    };
    const dialog = fakeDialog({ verdicts });
    const { user } = await open(dialog, "models");
    expect(readinessText()).toContain("Only 19 verdicts (need 20).");
    act(() => {
      entries = history("p".repeat(20), 5);
      for (const listener of listeners) listener();
    });
    await user.click(screen.getByRole("button", { name: "Promote to Enforce" }));
    expect(screen.getByRole("button", { name: /^Enforce/ }).getAttribute("aria-pressed")).toBe("true");
    expect(readinessText()).toBeNull();
    await user.click(screen.getByRole("button", { name: "Save Settings" }));
    expect(dialog.settings.getSettings().verification.enforcement).toBe("enforce");
  });
});

describe("number fields typed key by key", () => {
  type Leave = "tab" | "save";
  const budget = "Synthesis budget per analysis (tokens)";
  const minutes = "Watched folders: minutes between re-scans";
  const matrix = "Org matrix budget in planning prompts (chars)";
  it.each<[string, string, Leave, number, (s: AppSettings) => number]>([
    [budget, "50000", "save", 50000, (s) => s.tailor.synthesisBudgetTokens],
    [budget, "5000", "tab", 10000, (s) => s.tailor.synthesisBudgetTokens],
    [minutes, "10", "save", 10, (s) => s.tailor.watchIntervalMinutes],
    [minutes, "2", "tab", 5, (s) => s.tailor.watchIntervalMinutes],
    [matrix, "2500", "save", 2500, (s) => s.tailor.matrixBudgetChars],
    ["Debug port", "9333", "save", 9333, (s) => s.browserAutomation.port],
    ["Debug port", "70000", "tab", 65535, (s) => s.browserAutomation.port],
  ])("%s: %s keeps what is typed, then leaving by %s stores %d", async (label, typed, leave, stored, read) => {
    const dialog = fakeDialog();
    const { user } = await open(dialog, "models");
    if (label === "Debug port") await user.click(screen.getByLabelText(/Chrome DevTools Protocol/));
    const field = screen.getByLabelText(label) as HTMLInputElement;
    await user.clear(field);
    await user.type(field, typed);
    expect(field.value).toBe(typed);
    if (leave === "tab") {
      await user.tab();
      expect(field.value).toBe(String(stored));
    }
    await user.click(screen.getByRole("button", { name: "Save Settings" }));
    expect(read(dialog.settings.getSettings())).toBe(stored);
  });
});

describe("Guidance", () => {
  it("replays the tour: the page event, Restarting…, and the dialog closes after 320 ms", async () => {
    const dialog = fakeDialog();
    const heard = vi.fn();
    window.addEventListener("corvanthe-halyx:onboarding-replay", heard);
    const { user, onClose } = await open(dialog, "guidance");
    await user.click(document.querySelector("#replay-tour")!);
    expect(document.querySelector("#replay-tour")?.textContent).toBe("Restarting…");
    expect(heard).toHaveBeenCalledOnce();
    expect(onClose).not.toHaveBeenCalled();
    await waitFor(() => expect(onClose).toHaveBeenCalled(), { timeout: 1000 });
    window.removeEventListener("corvanthe-halyx:onboarding-replay", heard);
  });

  it("saves a switch at once and shows the journey", async () => {
    const dialog = fakeDialog();
    await dialog.onboarding.ensureLoaded();
    await dialog.onboarding.markCompleted("track-window");
    await dialog.onboarding.dismiss("define-goal");
    const { user } = await open(dialog, "guidance");
    expect(document.querySelector("[data-journey=track-window]")?.textContent).toBe("reached");
    expect(document.querySelector("[data-journey=define-goal]")?.textContent).toBe("skipped");
    expect(document.querySelector("[data-journey=run-mission]")?.textContent).toBe("not yet");
    await user.click(screen.getByLabelText(/Show guidance/));
    expect(dialog.onboarding.getPrefs().enabled).toBe(false);
    expect(screen.getByRole("button", { name: "verbose" }).hasAttribute("disabled")).toBe(true);
  });
});
