import { afterEach, describe, expect, it, vi } from "vitest";
import type { MultiWindowMissionPlan, PhaseOutput } from "../plan/planTypes";
import {
  actionJournalService,
  appWiring,
  dataVaultService,
  desktop,
  lastRunTracker,
  macros,
  outputCaptureService,
  workflowEngine,
} from "./composition";

// The composition's services run on these in place of the page's timers, so each test's end clears
// the saves and polls they left armed.
const compositionTimers = await vi.hoisted(async () => (await import("../testing/clearableTimers")).clearableTimers());
vi.mock("../common/clock", async (original) => ({
  ...(await original<typeof import("../common/clock")>()),
  browserTimers: compositionTimers,
}));

const invoice: PhaseOutput = {
  phaseId: "ph1",
  extractedData: { invoice: "INV-7" },
  rawContent: "INV-7",
  content: "INV-7",
  confidence: 1,
  captureKind: "deterministic",
};

// One step that reads an invoice number, and a loop over it whose binding the vault leaves out.
const plan: MultiWindowMissionPlan = {
  id: "plan_1",
  goal: "Read the invoice",
  chatId: "chat_1",
  phases: [
    {
      id: "ph1",
      label: "Read",
      targetApplication: { type: "any_matching", value: "Mail" },
      failurePolicy: "abort",
      steps: [
        {
          id: "s1",
          action: "click",
          params: { windowId: "native_1", target: "Invoice" },
          outputCapture: { method: "page_text", format: "text", storageKey: "invoice" },
        },
      ],
    },
    {
      id: "ph2",
      label: "Each line",
      targetApplication: { type: "any_matching", value: "Mail" },
      failurePolicy: "abort",
      forEach: { itemsFrom: "invoice", as: "row", mode: "lines" },
      steps: [{ id: "s2", action: "click", params: { windowId: "native_1", target: "{{row}}" } }],
    },
  ],
};

describe("the records' start-up slots", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    compositionTimers.clearAll();
  });

  it("follow the app's own engine: the journal, the vault harvest, the vault as template source, the last run", async () => {
    expect(appWiring.storeHydration).toBeTypeOf("function");
    await appWiring.actionJournal!();
    await appWiring.dataVault!();
    await appWiring.templateAugmenter!();
    await appWiring.lastRunTracker!();
    expect(workflowEngine.getAllCapturedOutputs()).toEqual({});

    vi.spyOn(desktop.desktopAutomationService, "executeAction").mockResolvedValue({ success: true, timestamp: 1 });
    vi.spyOn(outputCaptureService, "capture").mockResolvedValue(invoice);
    await workflowEngine.loadPlanAndStart(plan);
    await workflowEngine.settled();
    const { status, runId } = workflowEngine.getState();
    expect(status).toBe("completed");

    expect(actionJournalService.getByRunId(runId)).toMatchObject({ planId: "plan_1", totalSteps: 2 });
    expect(dataVaultService.list().map((entry) => entry.key)).toEqual(["invoice"]);
    expect(lastRunTracker.getLastCompletedRun()?.trace.runId).toBe(runId);
    // The next run reads the vault through its placeholders.
    const sent: unknown[] = [];
    vi.spyOn(desktop.desktopAutomationService, "executeAction").mockImplementation(async (_action, params = {}) => {
      sent.push(params.target);
      return { success: true, timestamp: 2 };
    });
    const reader = structuredClone(plan);
    reader.id = "plan_2";
    reader.phases = [
      { ...reader.phases[0], steps: [{ id: "s1", action: "click", params: { target: "{{vault.invoice}}" } }] },
    ];
    await workflowEngine.loadPlanAndStart(reader);
    await workflowEngine.settled();
    expect(sent).toEqual(["INV-7"]);
  });

  it("credit a run of a plan made from a macro to the recording's program", async () => {
    await appWiring.proceduralMemoryRecorder!();
    const recording = {
      schemaVersion: 1,
      recordingId: "rec_billing",
      displayName: "Bill",
      createdAt: 1,
      defaultDelayMs: 0,
      windows: [
        {
          recordedId: "native_1",
          titleSnapshot: "Billing",
          processSnapshot: "billing.exe",
          role: "tracked" as const,
          anchor: { programName: "Billing Suite" },
        },
      ],
      steps: [],
      source: "desktop" as const,
    };
    macros.macroStorageService.saveRecording(recording);
    vi.spyOn(desktop.desktopAutomationService, "executeAction").mockResolvedValue({ success: true, timestamp: 3 });
    const fromMacro = structuredClone(plan);
    fromMacro.id = "plan_macro";
    fromMacro.goal = "Send the invoices";
    fromMacro.metadata = { sourceRecordingId: "rec_billing" };
    fromMacro.phases = [{ ...fromMacro.phases[0], steps: [{ id: "s1", action: "click", params: { target: "Send" } }] }];
    await workflowEngine.loadPlanAndStart(fromMacro);
    await workflowEngine.settled();
    const memory = desktop.proceduralMemoryService.listAll().find((entry) => entry.taskType === "send");
    expect(memory?.applicationId).toBe("Billing Suite");
    expect(memory?.id).toBe("run_billing suite::send");
  });
});
