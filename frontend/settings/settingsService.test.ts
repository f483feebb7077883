import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative, MemoryStorage } from "../testing/fakeNative";
import { setLogReporter } from "../common/logSink";
import { type InvokeArgs, credentials, loadStore } from "../shell/native";
import { DEFAULT_SETTINGS } from "./settingsRecord";
import { LEGACY_SETTINGS_KEY, SETTINGS_KEY, SettingsService } from "./settingsService";

const KEY_TEXT = "sk-live-abcdef123456";

function shellService(fake: FakeNative) {
  const call = <T>(cmd: string, args?: InvokeArgs) => fake.invoke(cmd, args) as Promise<T>;
  return new SettingsService({
    isShell: () => true,
    openStore: (path, options) => loadStore(path, options, call),
    vault: {
      getAll: () => credentials.getAll(call),
      set: (name, value) => credentials.set(name, value, call),
      delete: (name) => credentials.delete(name, call),
    },
    storage: () => undefined,
  });
}

function browserService(storage: MemoryStorage) {
  return new SettingsService({
    isShell: () => false,
    openStore: () => Promise.reject(new Error("no shell")),
    vault: { getAll: () => Promise.reject(new Error("no shell")), set: vi.fn(), delete: vi.fn() },
    storage: () => storage,
  });
}

let logged: string[];
beforeEach(() => {
  logged = [];
  setLogReporter((level, source, message, detail) => logged.push(`${level} ${source} ${message} ${detail ?? ""}`));
});

describe("loading", () => {
  it("gives every default on a first start and writes them under the current key on first save", async () => {
    const fake = new FakeNative();
    const service = shellService(fake);
    await service.ensureLoaded();
    expect(service.getSettings()).toEqual(DEFAULT_SETTINGS);
    expect(fake.disk("settings.json")).toBeUndefined();
    await service.updateSettings({ backup: { keep: 7 } });
    const disk = fake.disk("settings.json")!;
    expect(Object.keys(disk)).toEqual([SETTINGS_KEY]);
    expect((disk[SETTINGS_KEY] as Record<string, unknown>).apiKeys).toBeUndefined();
    expect((disk[SETTINGS_KEY] as { backup: unknown }).backup).toEqual({ auto: true, intervalMinutes: 30, keep: 7 });
  });

  it("fills missing sections and fields of an old record and normalises the three special sections", async () => {
    const fake = new FakeNative();
    fake.seedFile("settings.json", {
      [SETTINGS_KEY]: {
        worldModel: { enabled: false },
        corvantheRuntime: { baseUrl: "localhost:8088", extraField: 1 },
        openAiCompatible: { label: "  Lab  ", baseUrl: "box:1234/", models: ["m1", " ", "m1", 7] },
        verification: { enforcement: 3 },
        modelRouting: { vision: null, planning: 7, override: "m-x" },
        agentBridge: {
          grants: { bot: "act", deep: [[["x"]]], odd: { tier: "act" } },
          pinnedCategories: ["payment", 3],
        },
      },
    });
    const service = shellService(fake);
    await service.ensureLoaded();
    const settings = service.getSettings();
    expect(settings.worldModel).toEqual({ enabled: false, matrixBudgetChars: 1200, adaptiveResolution: false });
    expect(settings.tailor).toEqual(DEFAULT_SETTINGS.tailor);
    expect(settings.agentBridge).toEqual({
      ...DEFAULT_SETTINGS.agentBridge,
      grants: { bot: "act" },
      pinnedCategories: ["payment"],
    });
    expect(settings.modelRouting).toEqual({ ...DEFAULT_SETTINGS.modelRouting, override: "m-x" });
    expect(settings.corvantheRuntime).toEqual({
      baseUrl: "http://localhost:8088/v1",
      defaultCredential: "halyx-rt",
      extraField: 1,
    });
    expect(settings.openAiCompatible).toEqual({ label: "Lab", baseUrl: "http://box:1234/v1", models: ["m1", "7"] });
    // a member of another type than its default's takes the default, in every section
    expect(settings.verification.enforcement).toBe("shadow");
  });

  it("reads the legacy key only when the current one is missing", async () => {
    const fake = new FakeNative();
    fake.seedFile("settings.json", { [LEGACY_SETTINGS_KEY]: { backup: { keep: 2 } } });
    const service = shellService(fake);
    await service.ensureLoaded();
    expect(service.getSettings().backup.keep).toBe(2);

    const both = new FakeNative();
    both.seedFile("settings.json", {
      [SETTINGS_KEY]: { backup: { keep: 9 } },
      [LEGACY_SETTINGS_KEY]: { backup: { keep: 2 } },
    });
    const second = shellService(both);
    await second.ensureLoaded();
    expect(second.getSettings().backup.keep).toBe(9);
  });

  it.each([
    ["invalid JSON", "{"],
    ["cut-off JSON", '{"backup": {"keep": 9}'],
  ])(
    "keeps the defaults and writes nothing when the current record in local storage is %s, whatever the legacy record holds",
    async (_name, text) => {
      const storage = new MemoryStorage();
      storage.setItem(SETTINGS_KEY, text);
      const legacy = JSON.stringify({ apiKeys: { google: KEY_TEXT }, backup: { keep: 2 } });
      storage.setItem(LEGACY_SETTINGS_KEY, legacy);
      const writesBefore = storage.writes;
      const service = browserService(storage);
      await service.ensureLoaded();
      expect(service.getSettings()).toEqual(DEFAULT_SETTINGS);
      expect(storage.writes).toBe(writesBefore);
      expect(storage.getItem(SETTINGS_KEY)).toBe(text);
      expect(storage.getItem(LEGACY_SETTINGS_KEY)).toBe(legacy);
    },
  );

  it("reads the legacy record in local storage only when the current key is absent", async () => {
    const storage = new MemoryStorage();
    storage.setItem(LEGACY_SETTINGS_KEY, JSON.stringify({ backup: { keep: 2 } }));
    const service = browserService(storage);
    await service.ensureLoaded();
    expect(service.getSettings().backup.keep).toBe(2);
  });

  it("loads once for concurrent callers", async () => {
    const fake = new FakeNative();
    const service = shellService(fake);
    await Promise.all([service.ensureLoaded(), service.ensureLoaded(), service.ensureLoaded()]);
    expect(fake.callsOf("plugin:store|load")).toHaveLength(1);
  });

  it("keeps defaults and writes nothing when the store cannot be read, and says when the file was set aside", async () => {
    const fake = new FakeNative();
    fake.fail("plugin:store|get", "store: read failed");
    const service = shellService(fake);
    await service.ensureLoaded();
    expect(service.getSettings()).toEqual(DEFAULT_SETTINGS);
    expect(fake.callsOf("plugin:store|set")).toHaveLength(0);

    const corrupt = new FakeNative();
    corrupt.answer("plugin:store|load", () => ({ rid: 1, movedAside: "settings.json.bad-1700000000" }));
    await shellService(corrupt).ensureLoaded();
    expect(
      logged.some((line) => line.startsWith("warn settings") && line.includes("settings.json.bad-1700000000")),
    ).toBe(true);
  });
});

describe("provider keys", () => {
  it("moves keys of an earlier record into the credential storage, a key already there winning, then cleans both records", async () => {
    const fake = new FakeNative();
    fake.credentials.set("openai", "sk-already-there");
    fake.seedFile("settings.json", {
      [LEGACY_SETTINGS_KEY]: { apiKeys: { google: ` ${KEY_TEXT} `, openai: "sk-old" }, backup: { keep: 3 } },
    });
    const service = shellService(fake);
    await service.ensureLoaded();
    expect(service.getSettings().apiKeys.google).toBe(KEY_TEXT);
    expect(service.getSettings().apiKeys.openai).toBe("sk-already-there");
    expect(fake.credentials.get("google")).toBe(KEY_TEXT);
    expect(fake.credentials.get("openai")).toBe("sk-already-there");
    const written = fake.files.get("settings.json")!.written!;
    expect(written).not.toContain(KEY_TEXT);
    expect(written).not.toContain("sk-old");
    expect(fake.disk("settings.json")![LEGACY_SETTINGS_KEY]).toEqual({ backup: { keep: 3 } });
  });

  it("leaves the keys in the record when a credential write fails, and secures them at the next save", async () => {
    const fake = new FakeNative();
    fake.seedFile("settings.json", { [SETTINGS_KEY]: { apiKeys: { anthropic: KEY_TEXT } } });
    fake.fail("plugin:credentials|set", "credentials: storage locked");
    const service = shellService(fake);
    await service.ensureLoaded();
    expect(service.getSettings().apiKeys.anthropic).toBe(KEY_TEXT);
    expect(fake.files.get("settings.json")!.written).toContain(KEY_TEXT);
    expect(fake.callsOf("plugin:store|save")).toHaveLength(0);
    expect(logged.some((line) => line.includes("storage locked"))).toBe(true);

    await expect(service.updateSettings({ backup: { keep: 1 } })).rejects.toBe("credentials: storage locked");
    expect(fake.files.get("settings.json")!.written).toContain(KEY_TEXT);

    fake.heal("plugin:credentials|set");
    await service.updateSettings({ backup: { keep: 1 } });
    expect(fake.credentials.get("anthropic")).toBe(KEY_TEXT);
    expect(fake.files.get("settings.json")!.written).not.toContain(KEY_TEXT);
  });

  it("writes changed keys to the credential storage only, and deletes a cleared one", async () => {
    const fake = new FakeNative();
    const service = shellService(fake);
    await service.ensureLoaded();
    await service.updateSettings({ apiKeys: { openRouter: `  ${KEY_TEXT}\n` } });
    expect(fake.credentials.get("openRouter")).toBe(KEY_TEXT);
    expect(fake.callsOf("plugin:credentials|set")).toHaveLength(1);
    await service.updateSettings({ backup: { auto: false } });
    expect(fake.callsOf("plugin:credentials|set")).toHaveLength(1);
    await service.updateSettings({ apiKeys: { openRouter: "" } });
    expect(fake.credentials.has("openRouter")).toBe(false);
    expect(fake.files.get("settings.json")!.written).not.toContain(KEY_TEXT);
  });

  it("keeps keys out of local storage in a plain browser and cleans an old record there", async () => {
    const storage = new MemoryStorage();
    storage.setItem(LEGACY_SETTINGS_KEY, JSON.stringify({ apiKeys: { google: KEY_TEXT }, backup: { keep: 4 } }));
    const service = browserService(storage);
    await service.ensureLoaded();
    expect(service.getSettings().apiKeys.google).toBe(KEY_TEXT);
    expect(service.keyStorage()).toBe("page");
    await service.updateSettings({ apiKeys: { openai: "sk-typed-in-page" } });
    for (const key of [SETTINGS_KEY, LEGACY_SETTINGS_KEY]) {
      expect(storage.getItem(key)).not.toContain(KEY_TEXT);
      expect(storage.getItem(key)).not.toContain("sk-typed-in-page");
    }
    expect(JSON.parse(storage.getItem(LEGACY_SETTINGS_KEY)!)).toEqual({ backup: { keep: 4 } });
  });

  it("says when the shell keeps keys for the session only", async () => {
    const fake = new FakeNative();
    fake.credentialsPersistent = false;
    const service = shellService(fake);
    await service.ensureLoaded();
    expect(service.keyStorage()).toBe("session");
  });

  describe("while no keyring answers", () => {
    async function sessionService(stored: Record<string, unknown>) {
      const fake = new FakeNative();
      fake.credentialsPersistent = false;
      fake.seedFile("settings.json", stored);
      const service = shellService(fake);
      await service.ensureLoaded();
      const fileKeys = () => (fake.disk("settings.json")![SETTINGS_KEY] as { apiKeys?: unknown }).apiKeys;
      return { fake, service, fileKeys };
    }

    it.each([
      ["the current key", SETTINGS_KEY],
      ["the legacy key", LEGACY_SETTINGS_KEY],
    ])("keeps the keys saved under %s in the file and uses them", async (_label, key) => {
      const { fake, service, fileKeys } = await sessionService({ [key]: { apiKeys: { google: ` ${KEY_TEXT} ` } } });
      expect(service.getSettings().apiKeys.google).toBe(KEY_TEXT);
      expect(service.keysKeptInFile()).toEqual({ google: KEY_TEXT });
      expect(fake.callsOf("plugin:store|save")).toHaveLength(0);
      await service.updateSettings({ backup: { keep: 2 } });
      expect(fileKeys()).toEqual({ google: KEY_TEXT });
    });

    it.each([
      ["a key typed for another provider", { openai: "sk-typed" }, { google: KEY_TEXT }, "sk-typed"],
      ["a new value over the saved key", { google: "AIza-new" }, { google: KEY_TEXT }, "AIza-new"],
      ["a cleared saved key", { google: "" }, undefined, ""],
    ])("writes no new key to the file: %s", async (_label, typed, inFile, used) => {
      const { fake, service, fileKeys } = await sessionService({ [SETTINGS_KEY]: { apiKeys: { google: KEY_TEXT } } });
      await service.updateSettings({ apiKeys: typed });
      expect(fileKeys()).toEqual(inFile);
      expect(Object.values(service.getSettings().apiKeys)).toContain(used);
      if (used) expect(fake.files.get("settings.json")!.written).not.toContain(used);
    });
  });
});

describe("updates", () => {
  it("merges one level deep, keeping untouched fields and replacing nested values whole", async () => {
    const fake = new FakeNative();
    const service = shellService(fake);
    await service.ensureLoaded();
    await service.updateSettings({ notifications: { osEscalation: true } });
    await service.updateSettings({ notifications: { dailyTokenAlert: 50000 } });
    expect(service.getSettings().notifications).toEqual({ osEscalation: true, dailyTokenAlert: 50000 });
    await service.updateSettings({ agentBridge: { pinnedCategories: ["send"] } });
    expect(service.getSettings().agentBridge.pinnedCategories).toEqual(["send"]);
    await service.updateSettings({ corvantheRuntime: { baseUrl: "" } });
    expect(service.getSettings().corvantheRuntime.baseUrl).toBe("http://127.0.0.1:8088/v1");
    expect(DEFAULT_SETTINGS.agentBridge.pinnedCategories).toEqual(["payment", "auth", "delete", "destructive_shell"]);
  });

  it("restores the previous record, logs and tells nobody when the save fails", async () => {
    const fake = new FakeNative();
    const service = shellService(fake);
    await service.ensureLoaded();
    const seen: number[] = [];
    service.subscribe((settings) => seen.push(settings.backup.keep));
    fake.fail("plugin:store|save", "store: disk full");
    await expect(service.updateSettings({ backup: { keep: 99 } })).rejects.toBe("store: disk full");
    expect(service.getSettings().backup.keep).toBe(5);
    expect(seen).toEqual([5]);
    expect(logged.some((line) => line.startsWith("error settings") && line.includes("disk full"))).toBe(true);
  });

  it("ignores a full local storage in a plain browser", async () => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    const service = browserService(storage);
    await service.ensureLoaded();
    await service.updateSettings({ backup: { keep: 8 } });
    expect(service.getSettings().backup.keep).toBe(8);
  });

  it("calls a new subscriber at once and every listener with the record after a change", async () => {
    const service = browserService(new MemoryStorage());
    const received: unknown[] = [];
    const stop = service.subscribe((settings) => received.push(settings));
    expect(received).toHaveLength(1);
    await service.updateSettings({ backup: { keep: 6 } });
    expect(received).toHaveLength(2);
    stop();
    await service.updateSettings({ backup: { keep: 7 } });
    expect(received).toHaveLength(2);
  });

  it("keeps notifying the other listeners when one throws", async () => {
    const service = browserService(new MemoryStorage());
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const received: number[] = [];
    service.subscribe(() => {
      throw new Error("broken reader");
    });
    service.subscribe((settings) => received.push(settings.backup.keep));
    await service.updateSettings({ backup: { keep: 9 } });
    expect(received.at(-1)).toBe(9);
    expect(errors).toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe("model override and resolvers", () => {
  it("trims the override, treats blanks as none and does nothing when it is unchanged", async () => {
    const storage = new MemoryStorage();
    const service = browserService(storage);
    await service.ensureLoaded();
    const listener = vi.fn();
    service.subscribe(listener);
    await service.setModelOverride("  gpt-5  ");
    expect(service.getSettings().modelRouting.override).toBe("gpt-5");
    expect(service.resolveModelForTask("planning")).toBe("gpt-5");
    await service.setModelOverride("gpt-5");
    expect(listener).toHaveBeenCalledTimes(2);
    await service.setModelOverride("   ");
    expect(service.getSettings().modelRouting.override).toBeNull();
    expect(service.resolveModelForTask("vision")).toBe("gemini-3.1-flash-preview");
  });

  it("resolves a blank stored override to the task's model", async () => {
    const storage = new MemoryStorage();
    storage.setItem(SETTINGS_KEY, JSON.stringify({ modelRouting: { override: "  " } }));
    const service = browserService(storage);
    await service.ensureLoaded();
    expect(service.resolveModelForTask("vision")).toBe("gemini-3.1-flash-preview");
  });

  it("resolves verification, the runtime address and the agent bridge over defaults", async () => {
    const storage = new MemoryStorage();
    storage.setItem(
      SETTINGS_KEY,
      JSON.stringify({
        verification: { policy: "strict" },
        agentBridge: { grants: null, pinnedCategories: "x", port: 4100 },
      }),
    );
    const service = browserService(storage);
    await service.ensureLoaded();
    expect(service.resolveVerification()).toEqual({ enforcement: "shadow", policy: "strict" });
    expect(service.resolveVerification("lenient")).toEqual({ enforcement: "shadow", policy: "lenient" });
    expect(service.resolveCorvantheBaseUrl()).toBe("http://127.0.0.1:8088/v1");
    const bridge = service.resolveAgentBridge();
    expect(bridge.grants).toEqual({});
    expect(bridge.pinnedCategories).toEqual(["payment", "auth", "delete", "destructive_shell"]);
    expect(bridge.port).toBe(4100);
    bridge.pinnedCategories.push("mutated");
    expect(service.resolveAgentBridge().pinnedCategories).toHaveLength(4);
  });
});
