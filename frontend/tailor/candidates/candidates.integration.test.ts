// The candidates on the real store plugin: "tailor.json" in the data home holds them beside the
// organisation model, and a page that starts with empty local storage takes them from there.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { loadStore } from "../../shell/native";
import { useCmdhost } from "../../testing/cmdhostSession";
import { MemoryStorage } from "../../testing/fakeNative";
import { ORG_MODEL_KEY, OrgModelService, TAILOR_STORE_FILE } from "../orgModel/orgModelService";
import { orgProcess, orgState, steps, systemEntity } from "./candidate.testkit";
import { CANDIDATES_KEY, MissionCandidateService } from "./missionCandidateService";
import { settlingTimers } from "../../testing/clearableTimers";

describe("mission candidates on the command host", () => {
  const door = useCmdhost();

  function services(storage: MemoryStorage) {
    const timers = settlingTimers();
    const openStore = () => loadStore(TAILOR_STORE_FILE, { autoSave: true });
    const orgModel = new OrgModelService({ storage: () => storage, openStore, now: () => 10_000, timers });
    const candidates = new MissionCandidateService({
      storage: () => storage,
      openStore,
      now: () => 10_000,
      timers,
      orgModel,
      verificationPolicy: () => "standard",
    });
    return { orgModel, candidates };
  }

  it("keeps the candidates in tailor.json beside the organisation model, and loads them from there", async () => {
    const first = services(new MemoryStorage());
    await first.orgModel.ensureLoaded();
    first.orgModel.replace(
      orgState({
        entities: [systemEntity("NetSuite")],
        processes: [orgProcess("Invoice run", { systems: ["NetSuite"], steps: steps(["Open", "Export", "Send"]) })],
      }),
    );
    await first.orgModel.flushSave();
    await first.candidates.regenerateFromOrgModel();
    await first.candidates.flushSave();

    const file = JSON.parse(readFileSync(join(door.dataHome, "com.corvanthe.halyx", TAILOR_STORE_FILE), "utf8"));
    expect(Object.keys(file).sort()).toEqual([CANDIDATES_KEY, ORG_MODEL_KEY].sort());
    expect(file[CANDIDATES_KEY].candidates.map((c: { title: string }) => c.title)).toEqual([
      "Invoice run",
      "Sample: capture the current state of NetSuite",
    ]);

    const second = services(new MemoryStorage());
    expect(second.candidates.list()).toEqual([]);
    await second.candidates.ensureLoaded();
    expect(second.candidates.list()).toEqual(first.candidates.list());
  });
});
