import { describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import type { MissionPhase, PhaseOutput } from "../../plan/planTypes";
import { detectContentKind } from "../../plan/contentNames";
import { artifactFileName, artifactStem } from "./artifactNames";
import {
  ARTIFACT_INDEX_KEY,
  LEGACY_ARTIFACT_INDEX_KEY,
  type ArtifactDoor,
  WorkspaceArtifactService,
  type WorkspaceArtifact,
} from "./workspaceArtifactService";

const ORIGIN = { scope: "host", driverId: "windows-native" } as const;
const LONG = "Quarterly figures. ".repeat(20); // 380 characters: evidence

function phase(overrides: Partial<MissionPhase> = {}): MissionPhase {
  return {
    id: "p1",
    label: "Read the page",
    targetApplication: { type: "window_title", value: "Sim Browser" },
    steps: [],
    failurePolicy: "abort",
    outputCapture: { method: "page_text", format: "text", storageKey: "notes" },
    ...overrides,
  };
}

function output(rawContent: string, captureKind = "cdp", extra: Partial<PhaseOutput> = {}): PhaseOutput {
  return { phaseId: "p1", extractedData: { notes: rawContent }, rawContent, confidence: 0.9, captureKind, ...extra };
}

/** A shell door whose writer records every call and answers "/data/artifacts/<plan>/<file>". */
function shellDoor(fail?: string) {
  const writes: { planId: string; fileName: string; contents: string }[] = [];
  const door: ArtifactDoor & { executed: string[][]; opened: string[] } = {
    isShell: () => true,
    executed: [],
    opened: [],
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      expect(cmd).toBe("save_artifact_file");
      if (fail !== undefined) throw fail; // the door rejects with the native text
      const call = args as { planId: string; fileName: string; contents: string };
      writes.push(call);
      return `/data/artifacts/${call.planId}/${call.fileName}`;
    }),
    open: async (path) => {
      door.opened.push(path);
    },
    execute: async (args) => {
      door.executed.push(args);
      return { code: 0, stdout: "", stderr: "" };
    },
  };
  return { door, writes };
}

const browserDoor: ArtifactDoor = {
  isShell: () => false,
  invoke: async () => {
    throw new Error("no shell");
  },
  open: async () => {
    throw new Error("no shell");
  },
  execute: async () => {
    throw new Error("no shell");
  },
};

function service(door: ArtifactDoor, storage = new MemoryStorage()) {
  const warn = vi.fn();
  let now = 1000;
  const artifacts = new WorkspaceArtifactService({
    door,
    storage: () => storage,
    now: () => (now += 1),
    console: { warn },
  });
  return { artifacts, storage, warn };
}

describe("artifact names", () => {
  it.each([
    ["# Heading\n\nbody", "markdown", "md"],
    ["  ```\ncode\n```", "markdown", "md"],
    ['{"a": [1, 2]}', "json", "json"],
    ["[1, 2, 3]", "json", "json"],
    ["{not json at all}", "text", "txt"],
    ["<!DOCTYPE HTML><p>x</p>", "html", "html"],
    ["<p>lead</p><html lang=en>", "html", "html"],
    ["const total = 3;\n", "code", "js"],
    ["#include <stdio.h>", "code", "js"],
    ["def run():\n  pass", "code", "js"],
    ["plain words", "text", "txt"],
    ["", "text", "txt"],
  ])("%j is %s (.%s)", (content, kind, extension) => {
    expect(detectContentKind(content)).toBe(kind);
    expect(artifactFileName("key", content)).toBe(`key.${extension}`);
  });

  it.each([
    ["Research Notes!", "research_notes"],
    ["__x__", "x"],
    ["!!!", "artifact"],
    ["a".repeat(59) + "_b", "a".repeat(59)],
    ["ÉTÉ 2024", "t_2024"],
  ])("the stem of %j is %j", (name, stem) => {
    expect(artifactStem(name)).toBe(stem);
  });

  it("adds a sequence number only above 1", () => {
    expect(artifactFileName("notes", "# x", 1)).toBe("notes.md");
    expect(artifactFileName("notes", "# x", 2)).toBe("notes_2.md");
  });
});

describe("phase captures", () => {
  it("files evidence under the key and numbers a second capture of the same key", async () => {
    const { door, writes } = shellDoor();
    const { artifacts } = service(door);
    await artifacts.saveArtifactFromPhase("plan_1", phase(), output(`# Notes\n${LONG}`), ORIGIN);
    await artifacts.saveArtifactFromPhase("plan_1", phase(), output(`# Notes again\n${LONG}`), ORIGIN);
    await artifacts.saveArtifactFromPhase("plan_2", phase(), output(`# Other plan\n${LONG}`), ORIGIN);
    expect(writes.map((write) => `${write.planId}/${write.fileName}`)).toEqual([
      "plan_1/notes.md",
      "plan_1/notes_2.md",
      "plan_2/notes.md",
    ]);
    const [first] = artifacts.getArtifactsForWorkflowSync("plan_1");
    expect(first).toMatchObject({
      type: "generated_text",
      name: "notes.md",
      mimeType: "text/markdown",
      sourceApplication: "Sim Browser",
      filePath: "/data/artifacts/plan_1/notes.md",
      origin: ORIGIN,
    });
  });

  it("never overwrites an earlier file of the key, whatever its extension or a look-alike key", async () => {
    const { door, writes } = shellDoor();
    const { artifacts } = service(door);
    // "Notes" and "notes" share the stem; a text capture after a Markdown one still gets its own number.
    await artifacts.saveArtifactFromPhase("p", phase(), output(`# N\n${LONG}`), ORIGIN);
    await artifacts.saveArtifactFromPhase(
      "p",
      phase({ outputCapture: { method: "page_text", format: "text", storageKey: "Notes" } }),
      output(LONG),
      ORIGIN,
    );
    await artifacts.saveNamedArtifact({ workflowId: "p", phaseId: "p1", storageKey: "notes 3", content: LONG });
    await artifacts.saveArtifactFromPhase("p", phase(), output(LONG), ORIGIN);
    expect(writes.map((write) => write.fileName)).toEqual(["notes.md", "notes_2.txt", "notes_3.txt", "notes_4.txt"]);
  });

  it.each([
    ["a short capture", output("x".repeat(150)), true],
    ["a capture of 200 characters", output("y".repeat(200)), false],
    ["an inferred capture", output(LONG, "inferred"), true],
    ["an unavailable capture", output(LONG, "unavailable"), true],
    ["a context guess", output(LONG, "context"), true],
    ["white space around too little", output(`   ${"z".repeat(199)}   `), true],
  ])("%s is %s", async (_, captured, indexOnly) => {
    const { door, writes } = shellDoor();
    const { artifacts } = service(door);
    await artifacts.saveArtifactFromPhase("p", phase(), captured, ORIGIN);
    const [entry] = artifacts.getAllArtifacts();
    expect(writes.length).toBe(indexOnly ? 0 : 1);
    expect(entry.type).toBe(indexOnly ? "extracted_data" : "generated_text");
    if (indexOnly) {
      expect(entry.name).toBe("Read the page (p1)");
      expect(entry.mimeType).toBe("application/json");
      expect(JSON.parse(entry.content)).toEqual({
        extractedData: captured.extractedData,
        rawContent: captured.rawContent,
        confidence: captured.confidence,
        screenshotPresent: false,
      });
    }
  });

  it("keeps the first 4000 characters in the index and the whole text in the file", async () => {
    const { door, writes } = shellDoor();
    const { artifacts } = service(door);
    const text = "w".repeat(5000);
    await artifacts.saveArtifactFromPhase("p", phase({ outputCapture: undefined }), output(text), ORIGIN);
    expect(writes[0]).toMatchObject({ fileName: "p1.txt", contents: text });
    const [entry] = artifacts.getAllArtifacts();
    expect(entry.content).toBe(text.slice(0, 4000));
    expect(entry.sizeChars).toBe(5000);
  });

  it("indexes a capture whose write failed without a path, and says so on the console", async () => {
    const { door } = shellDoor("write /data/artifacts/p/notes.txt: No space left on device");
    const { artifacts, warn } = service(door);
    await artifacts.saveArtifactFromPhase("p", phase(), output(LONG), ORIGIN);
    expect(artifacts.getAllArtifacts()[0].filePath).toBeUndefined();
    expect(warn).toHaveBeenCalledWith("[workspace] artifact write failed", expect.anything());
  });
});

describe("named artifacts", () => {
  it("write the same file name in every run", async () => {
    const { door, writes } = shellDoor();
    const { artifacts } = service(door);
    const first = await artifacts.saveNamedArtifact({
      workflowId: "plan_9",
      phaseId: "p3",
      storageKey: "summary",
      content: "Total: 1234.50",
      sourceApplication: "Sim Notes",
    });
    await artifacts.saveNamedArtifact({
      workflowId: "plan_9",
      phaseId: "p3",
      storageKey: "summary",
      content: "Total: 7",
    });
    expect(first).toEqual({ path: "/data/artifacts/plan_9/summary.txt", fileName: "summary.txt" });
    expect(writes.map((write) => write.fileName)).toEqual(["summary.txt", "summary.txt"]);
    expect(artifacts.listSync().map((entry) => [entry.type, entry.content])).toEqual([
      ["composed_output", "Total: 7"],
      ["composed_output", "Total: 1234.50"],
    ]);
  });

  it("never overwrite a phase capture's file of the plan, and still replace their own in a later run", async () => {
    const { door, writes } = shellDoor();
    const { artifacts } = service(door);
    const run = async (n: number) => {
      await artifacts.saveArtifactFromPhase("plan_1", phase(), output(`capture ${n} ${LONG}`), ORIGIN);
      return artifacts.saveNamedArtifact({
        workflowId: "plan_1",
        phaseId: "p2",
        storageKey: "notes",
        content: `composed ${n}`,
      });
    };
    expect(await run(1)).toEqual({ path: "/data/artifacts/plan_1/notes_2.txt", fileName: "notes_2.txt" });
    expect((await run(2)).fileName).toBe("notes_2.txt");
    // Another plan's capture holds no name of this plan.
    await artifacts.saveArtifactFromPhase("plan_2", phase(), output(LONG), ORIGIN);
    await artifacts.saveNamedArtifact({ workflowId: "plan_3", phaseId: "p2", storageKey: "notes", content: "x" });
    expect(writes.map((write) => `${write.planId}/${write.fileName}`)).toEqual([
      "plan_1/notes.txt",
      "plan_1/notes_2.txt",
      "plan_1/notes_3.txt",
      "plan_1/notes_2.txt",
      "plan_2/notes.txt",
      "plan_3/notes.txt",
    ]);
    // Every capture's entry names a file that holds its own text.
    const files = new Map<string, string>();
    for (const write of writes) files.set(`/data/artifacts/${write.planId}/${write.fileName}`, write.contents);
    for (const entry of artifacts.getAllArtifacts().filter((e) => e.type === "generated_text"))
      expect(files.get(entry.filePath!)?.slice(0, 4000)).toBe(entry.content);
  });

  it("throw the native text inside the shell and index nothing", async () => {
    const { door } = shellDoor("write /data/artifacts/p/summary.txt: Permission denied");
    const { artifacts } = service(door);
    await expect(
      artifacts.saveNamedArtifact({ workflowId: "p", phaseId: "x", storageKey: "summary", content: "text" }),
    ).rejects.toThrow("write /data/artifacts/p/summary.txt: Permission denied");
    expect(artifacts.getAllArtifacts()).toEqual([]);
  });

  it("are index-only outside the shell, as every artifact is", async () => {
    const { artifacts } = service(browserDoor);
    const saved = await artifacts.saveNamedArtifact({ workflowId: "", phaseId: "x", storageKey: "s", content: "text" });
    await artifacts.saveArtifactFromPhase("p", phase(), output(LONG), ORIGIN);
    expect(saved).toEqual({ path: null, fileName: "s.txt" });
    expect(artifacts.getAllArtifacts().map((entry) => [entry.workflowId, entry.type, entry.filePath])).toEqual([
      ["adhoc", "composed_output", undefined],
      ["p", "generated_text", undefined],
    ]);
  });
});

describe("the index", () => {
  it("saves only the newest 200 entries but keeps all of them in memory", async () => {
    const { artifacts, storage } = service(browserDoor);
    for (let i = 0; i < 205; i++)
      await artifacts.saveNamedArtifact({ workflowId: "p", phaseId: "x", storageKey: `k${i}`, content: `${i}` });
    const saved = JSON.parse(storage.getItem(ARTIFACT_INDEX_KEY) ?? "[]") as WorkspaceArtifact[];
    expect(saved).toHaveLength(200);
    expect(saved[0].name).toBe("k5.txt");
    expect(artifacts.getAllArtifacts()).toHaveLength(205);
    expect(service(browserDoor, storage).artifacts.listSync()[0].name).toBe("k204.txt");
  });

  it("reads the legacy key when its own is absent and drops entries that are not records", () => {
    const storage = new MemoryStorage();
    const good = { workflowId: "p", phaseId: "x", type: "composed_output", name: "a.txt", content: "a" };
    const stored = [
      { ...good, mimeType: "text/plain", sourceApplication: "mission", timestamp: 5, sizeChars: 1 },
      { ...good, type: "virus", mimeType: "text/plain", sourceApplication: "m", timestamp: 5 },
      { ...good, timestamp: "yesterday" },
      "text",
      null,
    ];
    storage.setItem(LEGACY_ARTIFACT_INDEX_KEY, JSON.stringify(stored));
    const { artifacts } = service(browserDoor, storage);
    expect(artifacts.getAllArtifacts().map((entry) => entry.name)).toEqual(["a.txt"]);

    storage.setItem(ARTIFACT_INDEX_KEY, "{not json");
    expect(service(browserDoor, storage).artifacts.getAllArtifacts()).toEqual([]);
  });

  it("clears one plan or everything, tells subscribers, and survives a throwing one", async () => {
    const storage = new MemoryStorage();
    storage.setItem(LEGACY_ARTIFACT_INDEX_KEY, "[]");
    const { artifacts } = service(browserDoor, storage);
    const heard = vi.fn();
    artifacts.subscribe(() => {
      throw new Error("listener fault");
    });
    const stop = artifacts.subscribe(heard);
    await artifacts.saveNamedArtifact({ workflowId: "a", phaseId: "x", storageKey: "k", content: "1" });
    await artifacts.saveNamedArtifact({ workflowId: "b", phaseId: "x", storageKey: "k", content: "2" });
    artifacts.clearWorkflow("a");
    expect((await artifacts.getArtifactsForWorkflow("b")).map((entry) => entry.content)).toEqual(["2"]);
    expect(artifacts.getArtifactsForWorkflowSync("a")).toEqual([]);
    artifacts.clearIndex();
    expect(artifacts.getAllArtifacts()).toEqual([]);
    // The legacy entries must not come back at the next start.
    expect(service(browserDoor, storage).artifacts.getAllArtifacts()).toEqual([]);
    expect(heard).toHaveBeenCalledTimes(4);
    stop();
    await artifacts.saveNamedArtifact({ workflowId: "c", phaseId: "x", storageKey: "k", content: "3" });
    expect(heard).toHaveBeenCalledTimes(4);
  });

  it("removes its key on clear when there is no legacy index", async () => {
    const { artifacts, storage } = service(browserDoor);
    await artifacts.saveNamedArtifact({ workflowId: "a", phaseId: "x", storageKey: "k", content: "1" });
    artifacts.clearIndex();
    expect(storage.getItem(ARTIFACT_INDEX_KEY)).toBeNull();
  });

  it("ignores a storage that refuses writes", async () => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    const { artifacts } = service(browserDoor, storage);
    await artifacts.saveNamedArtifact({ workflowId: "a", phaseId: "x", storageKey: "k", content: "1" });
    expect(artifacts.getAllArtifacts()).toHaveLength(1);
  });
});

describe("showing files", () => {
  it("reveals through the shell scope's reveal form as one argument vector, never a command line", async () => {
    const { door } = shellDoor();
    const { artifacts } = service(door);
    const path = "/data/artifacts/p/a & calc.txt";
    expect(await artifacts.revealArtifact(path)).toBe(true);
    expect(door.executed).toEqual([["/c", "explorer", `/select,${path}`]]);
    expect(await artifacts.openArtifact(path)).toBe(true);
    expect(door.opened).toEqual([path]);
  });

  it("answers false and writes the console line when the shell refuses", async () => {
    const { artifacts, warn } = service(browserDoor);
    expect(await artifacts.revealArtifact("/x")).toBe(false);
    expect(await artifacts.openArtifact("/x")).toBe(false);
    expect(warn.mock.calls.map((call) => call[0])).toEqual(["[workspace] reveal failed", "[workspace] open failed"]);
  });
});
