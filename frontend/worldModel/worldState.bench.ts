import { bench, describe } from "vitest";
import { normalizeLoadedState, rebuildEntities } from "./worldState";

// 500 locations and 500 learning entries, loaded as the service does: parse, normalise, relink.
const stored = JSON.stringify({
  schemaVersion: 4,
  worldId: "world_1_bench00",
  updatedAt: 1,
  locations: Array.from({ length: 500 }, (_, i) => ({
    id: `loc_${i}`,
    fingerprint: `app${i % 40}.exe|window ${i}|https://site${i % 25}.test/page`,
    displayName: `app${i % 40}.exe: Window ${i} https://site${i % 25}.test/page`,
    lastNativeWindowId: `native_${1000 + i}`,
    lastSeenAt: i,
    tags: [],
    scope: i % 10 === 0 ? "environment" : "host",
    environmentId: "ws_1",
  })),
  entities: [],
  timeline: Array.from({ length: 60 }, (_, i) => ({
    ts: i,
    type: "track",
    locationId: `loc_${i}`,
    outcome: "ok",
    note: "",
  })),
  learning: {
    locations: Array.from({ length: 500 }, (_, i) => ({
      locationId: `loc_${i}`,
      methods: [
        { method: "dwm_fingerprint", attempts: 8, successes: 6, lastOutcomeAt: i },
        { method: "uia_automation_id", attempts: 3, successes: 3, lastOutcomeAt: i },
      ],
      actionRetries: [{ action: "click", attempts: 4, retries: 1 }],
      updatedAt: i,
    })),
    programs: Array.from({ length: 40 }, (_, i) => ({
      programId: `prog_app${i}_exe`,
      surfaceDelayMsEwma: 900,
      samples: 3,
      updatedAt: i,
    })),
  },
});

describe("world state load", () => {
  bench("JSON.parse only", () => {
    JSON.parse(stored);
  });
  bench("parse, normalise and relink 500 locations + 500 learning entries", () => {
    const state = normalizeLoadedState(JSON.parse(stored))!;
    state.entities = rebuildEntities(state.locations, state.entities);
  });
});
