// The start-up merge of the recording library (50 local and 50 store-file recordings of 200 steps,
// half of them shared) against parsing both texts and writing the 50 kept, the floor of any merge.

import { bench, describe } from "vitest";
import type { StoreHandle } from "../shell/native";
import { MemoryStorage } from "../testing/fakeNative";
import type { MacroRecording, MacroStep } from "./macroRecording";
import { MACRO_STORAGE_KEY, MacroStorageService } from "./macroStorageService";

const step = (seq: number): MacroStep => ({
  seq,
  tOffsetMs: seq * 120,
  action: seq % 3 === 0 ? "type" : "click",
  recordedWindowId: "native_65552",
  params:
    seq % 3 === 0
      ? { type: "type", windowId: "native_65552", text: `entry ${seq}` }
      : { type: "click", windowId: "native_65552", relX: 0.25, relY: 0.5, button: "left" },
  stepOrigin: "os",
  elementAnchor: { automationId: `field_${seq % 12}`, name: `Field ${seq % 12}`, controlType: "Edit" },
  thumbnailRef: `media://rec/${seq}`,
});

const recording = (i: number): MacroRecording => ({
  schemaVersion: 6,
  recordingId: `rec_${i}`,
  displayName: `Recording ${i}`,
  createdAt: 1_700_000_000_000 + i * 1000,
  defaultDelayMs: 400,
  windows: [{ recordedId: "native_65552", titleSnapshot: "Form", processSnapshot: "form.exe", role: "tracked" }],
  steps: Array.from({ length: 200 }, (_, seq) => step(seq + 1)),
  source: "desktop",
});

const localText = JSON.stringify(Array.from({ length: 50 }, (_, i) => recording(i)));
const storeText = JSON.stringify(Array.from({ length: 50 }, (_, i) => recording(i + 25)));

// The store answers what the shell would decode from its file; writes go nowhere.
const memoryStore: StoreHandle = {
  path: "macros.json",
  get: async <T>() => JSON.parse(storeText) as T,
  set: async () => undefined,
  has: async () => true,
  delete: async () => true,
  keys: async () => ["recordings"],
  save: async () => undefined,
  reload: async () => undefined,
};

describe("recording library hydration, 50 + 50 recordings of 200 steps", () => {
  bench("JSON.parse of both texts, JSON.stringify of the 50 kept", () => {
    const local = JSON.parse(localText) as MacroRecording[];
    const stored = JSON.parse(storeText) as MacroRecording[];
    JSON.stringify([...stored.slice(-25), ...local].slice(0, 50));
  });
  bench("hydrateFromStoreFile", async () => {
    const storage = new MemoryStorage();
    storage.setItem(MACRO_STORAGE_KEY, localText);
    const service = new MacroStorageService({
      storage: () => storage,
      isShell: () => true,
      openStore: async () => memoryStore,
      media: { loadThumbnailDataUrl: async () => null, deleteMediaForRecording: () => undefined },
      clock: { now: () => 0 },
    });
    await service.hydrateFromStoreFile();
  });
});
