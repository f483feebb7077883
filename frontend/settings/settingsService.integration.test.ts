// Provider keys of a settings record through the real credential plugin of the command host: with
// no keyring (memory only) the keys settings.json holds stay there across launches and are used,
// and a key typed meanwhile never reaches the file; with a keyring the keys move into it.

import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { credentials, loadStore } from "../shell/native";
import { type CmdhostDoor, startCmdhost } from "../testing/cmdhostDoor";
import { startFetchClock } from "../testing/fetchClock";
import { type PrivateKeyring, privateKeyringMissing, startPrivateKeyring } from "../testing/privateKeyring.mjs";
import { SETTINGS_KEY, SettingsService } from "./settingsService";

const APP_DIR = "com.corvanthe.halyx";
const OLD_KEY = "AIza-old-key";
const TYPED_KEY = "sk-typed-this-session";

let root: string;
beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "halyx-settings-keys-"));
  await startFetchClock();
});
afterAll(() => rmSync(root, { recursive: true, force: true }));

/** A data home whose settings.json an earlier version wrote, with a provider key in it. */
function dataHomeWithOldKey(name: string): string {
  const home = join(root, name);
  mkdirSync(join(home, APP_DIR), { recursive: true, mode: 0o700 });
  const record = { apiKeys: { google: OLD_KEY }, backup: { keep: 3 } };
  writeFileSync(join(home, APP_DIR, "settings.json"), JSON.stringify({ [SETTINGS_KEY]: record }));
  return home;
}

function fileRecord(home: string): { apiKeys?: Record<string, string>; backup?: unknown } {
  const text = readFileSync(join(home, APP_DIR, "settings.json"), "utf8");
  return (JSON.parse(text) as Record<string, never>)[SETTINGS_KEY];
}

/** One launch: a host over the data home, the settings loaded as the page loads them, then `work`. */
async function launch(
  dataHome: string,
  env: Record<string, string>,
  work: (service: SettingsService) => Promise<void>,
): Promise<void> {
  const door: CmdhostDoor = await startCmdhost({ env: { XDG_DATA_HOME: dataHome, ...env } });
  const uninstall = door.install();
  try {
    const service = new SettingsService({
      isShell: () => true,
      openStore: (path, options) => loadStore(path, options),
      vault: {
        getAll: () => credentials.getAll(),
        set: (name, value) => credentials.set(name, value),
        delete: (name) => credentials.delete(name),
      },
      storage: () => undefined,
    });
    await service.ensureLoaded();
    await work(service);
  } finally {
    uninstall();
    await door.stop();
  }
}

describe("provider keys on the command host", () => {
  it("with memory-only credentials: the saved key survives two launches and is used; a typed key is not written", async () => {
    const home = dataHomeWithOldKey("memory");
    const noBus = mkdtempSync(join(root, "no-bus-"));
    const memoryOnly = { DBUS_SESSION_BUS_ADDRESS: "", XDG_RUNTIME_DIR: noBus };
    const launches: { storage: string; google: string; openai: string; fileKeys: unknown }[] = [];
    await launch(home, memoryOnly, async (service) => {
      const before = service.getSettings().apiKeys;
      await service.updateSettings({ apiKeys: { openai: TYPED_KEY }, backup: { keep: 4 } });
      launches.push({
        storage: service.keyStorage(),
        google: before.google,
        openai: service.getSettings().apiKeys.openai,
        fileKeys: fileRecord(home).apiKeys,
      });
    });
    await launch(home, memoryOnly, async (service) => {
      launches.push({
        storage: service.keyStorage(),
        google: service.getSettings().apiKeys.google,
        openai: service.getSettings().apiKeys.openai,
        fileKeys: fileRecord(home).apiKeys,
      });
      expect(service.getSettings().backup.keep).toBe(4);
    });
    expect(launches).toEqual([
      { storage: "session", google: OLD_KEY, openai: TYPED_KEY, fileKeys: { google: OLD_KEY } },
      { storage: "session", google: OLD_KEY, openai: "", fileKeys: { google: OLD_KEY } },
    ]);
    expect(readFileSync(join(home, APP_DIR, "settings.json"), "utf8")).not.toContain(TYPED_KEY);
  });

  const missing = privateKeyringMissing();
  describe.skipIf(missing !== null)(`with a keyring that answers${missing ? ` (skipped: ${missing})` : ""}`, () => {
    let keyring: PrivateKeyring;
    beforeAll(async () => {
      keyring = await startPrivateKeyring();
    }, 30_000);
    afterAll(() => keyring?.stop());

    it("moves the saved key into the keyring and the file holds none, across launches", async () => {
      const home = dataHomeWithOldKey("keyring");
      const seen: { storage: string; google: string; fileKeys: unknown; inKeyring: unknown }[] = [];
      for (let run = 0; run < 2; run++) {
        await launch(home, keyring.env, async (service) => {
          seen.push({
            storage: service.keyStorage(),
            google: service.getSettings().apiKeys.google,
            fileKeys: fileRecord(home).apiKeys,
            inKeyring: (await credentials.getAll()).keys.google,
          });
        });
      }
      const moved = { storage: "protected", google: OLD_KEY, fileKeys: undefined, inKeyring: OLD_KEY };
      expect(seen).toEqual([moved, moved]);
      expect(readFileSync(join(home, APP_DIR, "settings.json"), "utf8")).not.toContain(OLD_KEY);
    });
  });
});
