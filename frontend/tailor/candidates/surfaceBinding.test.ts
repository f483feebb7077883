import { describe, expect, it } from "vitest";
import type { MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { DesktopWorldState } from "../../worldModel/worldState";
import { surfaceForSystem } from "./candidateSurfaces";
import { systemEntity } from "./candidate.testkit";
import type { CandidateSurface, MissionCandidate } from "./candidateTypes";
import { evaluatePromotionGate, requiredEvidenceRatioForPolicy } from "./promotionGate";
import { applySurfaceBindings, bindingOptionLabel, rankBindingCandidates } from "./surfaceBinding";

describe("rankBindingCandidates", () => {
  const crm = systemEntity("Acme CRM", {
    aliases: ["Pipeline", "Deals"],
    dwmLinks: { programIds: ["prog_crm"], siteOrigins: ["https://www.acmecrm.example"], locationIds: ["loc_crm"] },
  });
  const world = {
    entities: [{ type: "program", id: "prog_crm", name: "CRM", locations: ["loc_crm"] }],
    locations: [
      { id: "loc_crm", lastNativeWindowId: "native_1" },
      { id: "loc_other", lastNativeWindowId: "native_4" },
    ],
  } as unknown as DesktopWorldState;
  const windows = [
    { id: "native_1", title: "Untitled", process_name: "crm.exe" },
    { id: "native_2", title: "acmecrm — Pipeline and Deals", process_name: "chrome.exe" },
    { id: "native_3", title: "Acme CRM reports", process_name: "excel.exe" },
    { id: "native_4", title: "Notes", process_name: "notepad.exe" },
    { id: "native_5", title: "Music", process_name: "player.exe" },
    { id: "ws_tab_1", title: "Acme CRM in a workspace", process_name: "chrome.exe" },
  ];

  it("scores each native window by the world model, the title, the process and aliases, best first", () => {
    const ranked = rankBindingCandidates(surfaceForSystem("Acme CRM", crm), [crm], windows, world);
    expect(ranked.map((r) => [r.windowId, r.score, r.via, r.locationId])).toEqual([
      ["native_2", 0.9, "DWM site", undefined],
      ["native_1", 0.65, "DWM program", "loc_crm"],
      ["native_3", 0.4, "title/process match", undefined],
      ["native_4", 0.05, "known location", "loc_other"],
      ["native_5", 0, "", undefined],
    ]);
  });

  it("matches a surface name that contains the window's process name of four or more letters", () => {
    const surface = surfaceForSystem("Excel Online", undefined);
    const ranked = rankBindingCandidates(surface, [], [{ id: "native_7", title: "Book1", process_name: "EXCEL.EXE" }], {
      entities: [],
      locations: [],
    } as unknown as DesktopWorldState);
    expect(ranked[0]).toMatchObject({ score: 0.4, via: "title/process match" });
  });
});

describe("surface labels and binding options", () => {
  it.each([
    ["Acme CRM", "The Acme CRM window"],
    ["the portal", "The portal window"],
    ["The  Portal", "The Portal window"],
    ["the ERP window", "The ERP window"],
    ["Theatre", "The Theatre window"],
    ["the", "The the window"],
    ["Window", "The Window window"],
  ])("a system named %j reads %j", (name, label) => {
    expect(surfaceForSystem(name, undefined).label).toBe(label);
  });

  it("a surface named with an article still ranks a window by its bare name", () => {
    const ranked = rankBindingCandidates(
      surfaceForSystem("the portal", undefined),
      [],
      [{ id: "native_1", title: "Portal — Sim Browser", process_name: "simbrowser.exe" }],
      { entities: [], locations: [] } as unknown as DesktopWorldState,
    );
    expect(ranked[0]).toMatchObject({ score: 0.4, via: "title/process match" });
  });

  it.each([
    [
      { title: "Portal", process: "simbrowser.exe", via: "title/process match" },
      "Portal — simbrowser.exe (title/process match)",
    ],
    // A window no reason ranks has no parenthesis.
    [{ title: "New Tab - Sim Browser", process: "simbrowser.exe", via: "" }, "New Tab - Sim Browser — simbrowser.exe"],
    [{ title: "", process: "notepad.exe", via: "known location" }, "notepad.exe (known location)"],
    [{ title: "Notes", process: " ", via: " " }, "Notes"],
  ])("the option for %j reads %j", (option, label) => {
    expect(bindingOptionLabel(option)).toBe(label);
  });
});

describe("applySurfaceBindings", () => {
  const step = (id: string, action: string, params: MissionStep["params"] = {}): MissionStep => ({
    id,
    action,
    params,
  });
  const plan: MultiWindowMissionPlan = {
    id: "plan_1",
    goal: "g",
    chatId: "c",
    phases: [
      {
        id: "p1",
        label: "Export from the ledger",
        targetApplication: { type: "app", value: "NetSuite" },
        failurePolicy: "retry",
        steps: [step("s1", "click"), step("s2", "wait"), step("s3", "type", { windowId: "native_keep" })],
      },
      {
        id: "p2",
        label: "Write the summary",
        targetApplication: { type: "app", value: "Word" },
        failurePolicy: "retry",
        steps: [step("s4", "type"), step("s5", "save_artifact")],
      },
    ],
  };
  const surfaces: CandidateSurface[] = [
    { ...surfaceForSystem("Excel", undefined), boundWindowId: "native_excel" },
    { ...surfaceForSystem("NetSuite", undefined), boundWindowId: "native_ns" },
    surfaceForSystem("Word", undefined),
  ];

  it("gives each window step without a window its phase's bound surface, else the first bound one", () => {
    const bound = applySurfaceBindings(plan, surfaces);
    expect(bound.phases.map((p) => p.steps.map((s) => s.params.windowId))).toEqual([
      ["native_ns", undefined, "native_keep"],
      ["native_excel", undefined],
    ]);
    expect(plan.phases[0].steps[0].params.windowId).toBeUndefined();
  });

  it("changes nothing when no surface is bound", () => {
    expect(applySurfaceBindings(plan, [surfaceForSystem("Word", undefined)])).toEqual(plan);
  });
});

describe("evaluatePromotionGate", () => {
  const candidate = (patch: Partial<MissionCandidate>): MissionCandidate =>
    ({
      surfaces: [{ id: "surf_a", label: "The A window", kind: "window", boundWindowId: "native_1" }],
      readiness: "walked",
      walkedAt: 10,
      evidenceStepRatio: 1,
      ...patch,
    }) as MissionCandidate;

  it("fails a walked candidate with 3 of 5 steps quoted under the strict policy, showing 60% and 80%", () => {
    const gate = evaluatePromotionGate({
      candidate: candidate({ evidenceStepRatio: 3 / 5 }),
      planValid: true,
      requiredEvidenceRatio: requiredEvidenceRatioForPolicy("strict"),
    });
    expect(gate).toEqual({
      ok: false,
      reasons: ["60% of steps are evidence-backed; the active verification policy expects 80%"],
    });
  });

  it("lists every reason in order, and passes a bound, valid, dry-run candidate", () => {
    const failing = candidate({
      surfaces: [{ id: "surf_a", label: "The A window", kind: "window" }],
      readiness: "ready_to_walk",
      walkedAt: undefined,
      evidenceStepRatio: 0.2,
    });
    expect(evaluatePromotionGate({ candidate: failing, planValid: false, requiredEvidenceRatio: 0.5 }).reasons).toEqual(
      [
        "every surface must be bound to a window",
        "the compiled plan must pass validation",
        "walk it once or run a passing dry run",
        "20% of steps are evidence-backed; the active verification policy expects 50%",
      ],
    );
    const dryRun = candidate({
      readiness: "ready_to_walk",
      walkedAt: undefined,
      dryRunPassedAt: 5,
      evidenceStepRatio: 0.5,
    });
    expect(evaluatePromotionGate({ candidate: dryRun, planValid: true, requiredEvidenceRatio: 0.5 })).toEqual({
      ok: true,
      reasons: [],
    });
  });

  it.each([
    ["strict", 0.8],
    ["lenient", 0],
    ["standard", 0.5],
    ["constructor", 0.5],
    [undefined, 0.5],
  ])("policy %s requires %s", (policy, ratio) => {
    expect(requiredEvidenceRatioForPolicy(policy)).toBe(ratio);
  });
});
