import { USER } from "./dispatchGate";
import { beforeAll, describe, expect, it } from "vitest";
import { systemClock } from "../common/clock";
import type { DialogHandleRequest } from "../plan/dialogs";
import type { MissionStep } from "../plan/planTypes";
import { RunWaitService } from "../plan/runWaitService";
import { DEFAULT_SETTINGS } from "../settings/settingsRecord";
import { invoke, isDesktopShellRuntime, loadStore } from "../shell/native";
import { useCmdhost } from "../testing/cmdhostSession";
import { doorDesktopHost, nativeDesktopDoor } from "../testing/doorDesktop";
import { chatCompletion, nativeRouteLlm, routeModelsTo } from "../testing/nativeModelRoute";
import { useProviderFixture } from "../testing/providerFixtureSession";
import { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { DesktopAutomationService } from "./desktopAutomationService";
import { dialogGuardDeps, outputCaptureDeps, postStateDeps } from "./desktopServiceDeps";
import { DialogGuardService } from "./dialogGuardService";
import { OutputCaptureService } from "./outputCaptureService";
import { PostStateCaptureService } from "./postStateCaptureService";

// Waits cost nothing here: the host runs the desktop on a virtual clock.
const instantTimers = {
  setTimeout: (cb: () => void) => setTimeout(cb, 0),
  clearTimeout: (h: unknown) => clearTimeout(h as never),
};

const fixture = useProviderFixture();
const EDITOR = "native_65552";
const COMPLETIONS = "POST /v1/chat/completions";

const step = (id: string, action: string, params: Record<string, unknown>): MissionStep => ({ id, action, params });

describe("dialog guard and captures on the simulated desktop", () => {
  const door = useCmdhost();
  let desktop: DesktopAutomationService;
  let guard: DialogGuardService;
  let postState: PostStateCaptureService;
  let outputs: OutputCaptureService;

  beforeAll(async () => {
    const settings = routeModelsTo(structuredClone(DEFAULT_SETTINGS), fixture.url("/v1"));
    const llm = nativeRouteLlm(settings, instantTimers);
    const host = doorDesktopHost({ settings: () => settings, llm, desktop: () => desktop, sleep: async () => {} });
    postState = new PostStateCaptureService(postStateDeps(host));
    desktop = new DesktopAutomationService({
      door: nativeDesktopDoor,
      clock: systemClock,
      timers: instantTimers,
      runWait: new RunWaitService({ ...systemClock, ...instantTimers }, console),
      world: new DesktopWorldModelService({
        isShell: isDesktopShellRuntime,
        openStore: (path, options) => loadStore(path, options),
        storage: () => undefined,
        clock: systemClock,
        timers: instantTimers,
      }),
      settings: () => settings,
      preStep: postState,
    });
    guard = new DialogGuardService(dialogGuardDeps(host));
    outputs = new OutputCaptureService(outputCaptureDeps(host, postState));
    expect((await desktop.refreshNativeWindows()).ok).toBe(true);
    await desktop.startSession(EDITOR);
  });

  const request = (patch: Partial<DialogHandleRequest> = {}): DialogHandleRequest => {
    const next = step("s2", "type", { windowId: EDITOR, text: "more" });
    return {
      goal: "Write a note",
      phaseLabel: "Edit",
      step: next,
      upcomingSteps: [next],
      targetWindowIds: [EDITOR],
      trackedPids: desktop
        .getNativeWindowsSnapshot()
        .flatMap((w) => (w.id === EDITOR && w.native_pid ? [w.native_pid] : [])),
      reason: "pre_step",
      mode: "auto",
      budget: { llmCallsLeft: 3 },
      ...patch,
    };
  };
  const dialogTitles = async () =>
    ((await invoke<{ dialogs: { title: string }[] }>("list_native_dialogs")).dialogs ?? []).map((d) => d.title);
  const clickSave = () => desktop.executeAction("click", { windowId: EDITOR, target: "Save button" }, USER);

  it("dismisses an incidental Save As through the model's decision", async () => {
    expect((await clickSave()).success).toBe(true);
    const [found] = await guard.detect([EDITOR], request().trackedPids);
    expect(found).toMatchObject({
      title: "Save As",
      className: "#32770",
      ownerWindowId: EDITOR,
      blocking: true,
      kind: "modal",
    });
    fixture.script(
      COMPLETIONS,
      chatCompletion({
        intent: "dismiss",
        actions: [{ action: "click", target: "Cancel" }],
        confidence: 0.9,
        note: "incidental Save As",
      }),
    );
    const since = (await door.sim.journal()).next;
    const result = await guard.handle(request(), USER);
    expect(result).toMatchObject({
      outcome: "cleared",
      record: { note: "incidental Save As", actions: ['click "Cancel"'], llmCalls: 1 },
    });
    expect(fixture.requestsTo(COMPLETIONS)).toHaveLength(1);
    expect(fixture.requestsTo(COMPLETIONS)[0].body).toContain("Save As");
    expect((await door.sim.journal(since)).entries).toContain("click 65664 dialogCancel");
    expect(await dialogTitles()).not.toContain("Save As");
    expect(desktop.getNativeWindowsSnapshot().some((w) => w.title === "Save As")).toBe(false);
  });

  it("lists the Save As a click opened among the windows that appeared", async () => {
    expect((await clickSave()).success).toBe(true);
    const state = await postState.capture(EDITOR);
    expect(state?.foreground).toMatchObject({
      windowId: EDITOR,
      title: "Untitled - Editor",
      fingerprint: "editor.exe|untitled - editor",
    });
    expect(state?.appeared.map((w) => w.title)).toEqual(["Save As"]);
    expect(state?.targetElement?.identity.name).toBe("Untitled - Editor");
    await door.sim.actions({
      do: "close_window",
      hwnd: (await door.sim.state()).windows.find((w) => w.title === "Save As")!.hwnd,
    });
  });

  it("copies the editor's text for a page_text capture", async () => {
    const area = { windowId: EDITOR, elementAnchor: { automationId: "textArea" } };
    expect((await desktop.executeAction("click", area, USER)).success).toBe(true);
    expect((await desktop.executeAction("type", { windowId: EDITOR, text: "Order 42" }, USER)).success).toBe(true);
    const since = (await door.sim.journal()).next;
    const out = await outputs.capture(
      { method: "page_text", format: "text", storageKey: "key", elementProbe: { windowId: EDITOR } },
      "p1",
      {
        priorOutputs: [],
        executionTarget: { kind: "host" },
        phaseLabel: "Read",
        goal: "Read the order",
        windowId: EDITOR,
      },
      USER,
    );
    expect(out).toEqual({
      phaseId: "p1",
      extractedData: { key: "Order 42" },
      rawContent: "Order 42",
      content: "Order 42",
      confidence: 0.9,
      captureKind: "deterministic",
    });
    // Ctrl+A, Ctrl+C, Escape, in that order, and the copy read the text area.
    const journal = (await door.sim.journal(since)).entries as string[];
    expect(
      journal.filter((e) => e.startsWith("key down") || e.startsWith("select all") || e.startsWith("copy")),
    ).toEqual([
      "key down 0x11",
      "key down 0x41",
      "select all 65552 textArea",
      "key down 0x11",
      "key down 0x43",
      "copy 65552 textArea",
      "key down 0x1B",
    ]);
  });

  it("labels the clipboard fallback a context reading", async () => {
    await door.sim.actions({ do: "set_clipboard", text: "hunter2" });
    const out = await outputs.capture(
      { method: "screen_read", format: "text", storageKey: "key" },
      "p2",
      {
        priorOutputs: [],
        executionTarget: { kind: "host" },
        phaseLabel: "Read",
        goal: "Read the order",
        windowId: EDITOR,
      },
      USER,
    );
    expect(out).toMatchObject({ extractedData: { key: "hunter2" }, captureKind: "context", confidence: 0.5 });
    expect(out.rawContent).toBe("clipboard_fallback (freshness unknown): hunter2");
  });

  it("pauses on a sign-in dialog without asking the model", async () => {
    await door.sim.scenario({
      windows: [
        {
          hwnd: 2,
          title: "Sign in",
          class: "#32770",
          process: "mail.exe",
          owner: 1,
          modal: true,
          rect: [300, 200, 400, 240],
          elements: [
            { type: "edit", id: "user", name: "Account", rect: [20, 40, 300, 24], value: "" },
            { type: "edit", id: "secret", name: "Secret", rect: [20, 80, 300, 24], value: "", password: true },
            { type: "button", id: "ok", name: "OK", rect: [20, 160, 80, 28] },
          ],
        },
        { hwnd: 1, title: "Inbox - Mail", class: "MailWindow", process: "mail.exe", rect: [100, 100, 900, 600] },
      ],
    });
    expect((await desktop.refreshNativeWindows()).ok).toBe(true);
    await desktop.startSession("native_1");
    const result = await guard.handle(
      request({
        targetWindowIds: ["native_1"],
        trackedPids: [],
        step: step("s1", "click", { windowId: "native_1", target: "Send" }),
      }),
      USER,
    );
    expect(result).toMatchObject({
      outcome: "ask_user",
      record: { note: "paused: the dialog asks for credentials or permission", llmCalls: 0 },
      pendingDialog: { title: "Sign in", controls: ["Account", "Secret", "OK"], windowId: "native_2" },
    });
    expect(fixture.requests).toEqual([]);
  });
});
