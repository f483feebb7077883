import { agentActor } from "../../desktop/dispatchGate";
import { USER } from "../../desktop/dispatchGate";
import { describe, expect, it } from "vitest";
import type { DispatchGate, GatedInput } from "../../desktop/dispatchGate";
import { FAKE_ROOT, FakeBrowserHost, fakePage, pageTarget } from "../../testing/fakeBrowserHost";
import { MemoryStorage } from "../../testing/fakeNative";
import { EnvironmentDriverRegistry, registerEnvironmentDrivers } from "../environmentDrivers";
import { HalyxEnvironmentService } from "../environmentService";
import {
  BrowserEnvironmentDriver,
  NEEDS_DESKTOP_APP,
  NO_BROWSER_FOUND,
  WINDOWS_ONLY,
} from "./browserEnvironmentDriver";

/** The driver under the real environment service, over a scripted host. */
async function setup(configure: (host: FakeBrowserHost) => void = () => undefined) {
  const host = new FakeBrowserHost();
  const storage = new MemoryStorage();
  const registry = new EnvironmentDriverRegistry();
  let service: HalyxEnvironmentService | null = null;
  const makeDriver = () =>
    new BrowserEnvironmentDriver({
      ...host.runtime(),
      get environments() {
        return service!;
      },
      cdp: host.cdp,
    });
  const driver = makeDriver();
  registerEnvironmentDrivers(registry, [driver]);
  service = new HalyxEnvironmentService({ storage: () => storage, drivers: registry, now: () => host.now });
  const record = await service.create({ name: "Marketing" });
  configure(host);
  const id = record.environmentId;
  const notes = () =>
    service!
      .listAudit(id, 100)
      .filter((event) => event.type === "start_repair" || event.type === "runtime_repair")
      .map((event) => event.payload.note)
      .reverse();
  return { host, service, driver, id, notes, makeDriver, record: () => service!.require(id) };
}

describe("host probe", () => {
  it.each([
    ["outside the desktop shell", { shell: false }, NEEDS_DESKTOP_APP],
    ["not Windows", { windows: false }, WINDOWS_ONLY],
    ["no browser detected", { detected: [] }, NO_BROWSER_FOUND],
  ])("%s is unavailable", async (_name, patch, reason) => {
    const host = Object.assign(new FakeBrowserHost(), patch);
    const driver = new BrowserEnvironmentDriver({ ...host.runtime(), environments: null!, cdp: host.cdp });
    expect(await driver.probeHost()).toMatchObject({ available: false, reason });
  });

  it("is available with the detected browsers; capabilities turn measured after a start that measured them", async () => {
    const { driver, service, id } = await setup();
    const before = await driver.probeHost();
    expect(before).toMatchObject({ available: true, browsers: [{ processName: "chrome" }] });
    expect(before.capabilities).toMatchObject({
      profileIsolation: "supported",
      networkPolicy: "unsupported",
      resourceLimits: "unsupported",
      shellExecution: "denied",
      backgroundInput: "unprobed",
      programmaticCapture: "unprobed",
      downloadRedirect: "unprobed",
    });
    await service.start(id);
    expect((await driver.probeHost()).capabilities).toMatchObject({
      backgroundInput: "supported_page_content",
      programmaticCapture: "supported_page_content",
      downloadRedirect: "supported_page_content",
    });
  });
});

describe("create and metadata", () => {
  it("creates the root, stores its paths and writes the metadata with the grant count", async () => {
    const { host, record, id } = await setup();
    expect(record()).toMatchObject({
      rootPath: `${FAKE_ROOT}\\${id}`,
      browserProfilePath: `${FAKE_ROOT}\\${id}\\browser`,
    });
    const meta = host.commands.find((call) => call.cmd === "environment_write_meta")!;
    const written = JSON.parse(String(meta.args.json));
    expect(written.bridgePolicy.grants).toBe(0);
    expect(String(meta.args.json)).toContain('\n  "schemaVersion": 1');
  });

  it("refuses outside the shell", async () => {
    const host = new FakeBrowserHost();
    host.shell = false;
    const driver = new BrowserEnvironmentDriver({ ...host.runtime(), environments: null!, cdp: host.cdp });
    await expect(driver.create({} as never)).rejects.toThrow("environment_driver_unavailable: desktop app required.");
  });
});

describe("acquiring the workspace browser", () => {
  it("adopts a browser already answering on the workspace port with its profile owner, without a launch", async () => {
    const { host, service, id, notes } = await setup((h) => {
      h.alive.add(777);
      h.profileOwner = 777;
      h.ports.set(9300, { pid: 777, pages: [fakePage("A")], from: h.now });
    });
    const session = await service.start(id);
    expect(host.launches()).toEqual([]);
    expect(session).toMatchObject({ processId: 777, cdpPort: 9300 });
    expect(notes()).toEqual([]);
  });

  it("moves off a port another debug browser answers on, and off one another program holds", async () => {
    const debug = await setup((h) => {
      h.alive.add(900);
      h.ports.set(9300, { pid: 900, pages: [fakePage("X")], from: h.now });
    });
    const session = await debug.service.start(debug.id);
    expect(debug.notes()).toEqual([
      "debug port 9300 is used by another debug browser; moved the workspace to port 9301",
    ]);
    expect(debug.host.launches()).toMatchObject([
      { cdpPort: 9301, browserPath: "C:\\Chrome\\chrome.exe", windowSize: "1280,860" },
    ]);
    expect(debug.host.launches()[0]).not.toHaveProperty("startUrl");
    expect(session.cdpPort).toBe(9301);
    expect(debug.record().cdpPort).toBe(9301);

    const held = await setup((h) => h.held.add(9300));
    await held.service.start(held.id);
    expect(held.notes()).toEqual(["port 9300 is held by another program; moved the workspace to port 9301"]);
    expect(held.host.launches()).toMatchObject([{ cdpPort: 9301 }]);

    // Taken between the check and the launch: the launch itself finds the port bound.
    const raced = await setup((h) => {
      const launch = h.onLaunch;
      h.onLaunch = (args) => {
        if (args.cdpPort === 9300)
          throw new Error("launch C:\\Chrome\\chrome.exe: 127.0.0.1:9300: Address already in use");
        return launch(args);
      };
    });
    const started = await raced.service.start(raced.id);
    expect(raced.notes()).toEqual([
      "port 9300 was taken by another program as the browser started; moved the workspace to port 9301",
    ]);
    expect(started.cdpPort).toBe(9301);
  });

  it("closes a stale browser holding the profile before launching", async () => {
    const { host, service, id, notes } = await setup((h) => {
      h.alive.add(666);
      h.profileOwner = 666;
    });
    await service.start(id);
    expect(host.commands).toContainEqual({ cmd: "environment_stop_browser", args: { pid: 666 } });
    expect(notes()).toEqual(["closed a stale workspace browser (pid 666) that was not answering on port 9300"]);
    expect(host.launches()).toHaveLength(1);
  });

  it("gives the Task Manager advice when the stale browser does not end within 5 s", async () => {
    const { host, service, id, notes } = await setup((h) => {
      h.alive.add(666);
      h.unkillable.add(666);
      h.profileOwner = 666;
    });
    const began = host.now;
    await expect(service.start(id)).rejects.toThrow(
      "environment_start_failed: a previous workspace browser (pid 666) is holding the profile and could not be closed. End it in Task Manager and start again.",
    );
    expect(host.now - began).toBeGreaterThanOrEqual(5000);
    expect(notes()).toEqual(["could not close the stale workspace browser (pid 666)"]);
    expect(host.launches()).toEqual([]);
  });

  it("adopts the instance a launch handed the profile to once it answers, within 4 s", async () => {
    const { host, service, id, notes } = await setup((h) => {
      h.onLaunch = () => {
        h.alive.add(888);
        h.profileOwner = 888;
        h.ports.set(9300, { pid: 888, pages: [fakePage("A")], from: h.now + 1500 });
        return { pid: 502, exitedEarly: true, exitCode: 0 };
      };
    });
    const began = host.now;
    const session = await service.start(id);
    expect(host.now - began).toBeLessThan(4000);
    expect(session).toMatchObject({ processId: 888, cdpPort: 9300 });
    expect(notes()).toEqual([
      "the browser handed off to an instance that already owns this profile (exit 0); re-checking",
      "adopted the running workspace browser (pid 888) on port 9300",
    ]);
    expect(host.launches()).toHaveLength(1);
  });

  it("closes a browser that never opens its port after 20 s, retries once on a new port, and lists every note", async () => {
    const { host, service, id, record } = await setup((h) => {
      h.onLaunch = () => {
        const pid = h.nextPid++;
        h.alive.add(pid);
        return { pid, exitedEarly: false, exitCode: null };
      };
    });
    const began = host.now;
    const expected =
      'environment_start_failed: the workspace browser did not open its debug port (9301) within 20s. Halyx tried: the browser (pid 501) ran but never opened debug port 9300 within 20s; closed it; retrying on port 9301; the browser (pid 502) ran but never opened debug port 9301 within 20s; closed it. Try "Reset logins", or pick a different browser for this workspace.';
    await expect(service.start(id)).rejects.toThrow(expected);
    expect(host.launches().map((launch) => launch.cdpPort)).toEqual([9300, 9301]);
    expect(host.now - began).toBeGreaterThanOrEqual(40000);
    expect(record()).toMatchObject({ state: "error", lastError: expected });
    expect(host.alive.has(501) || host.alive.has(502)).toBe(false);
  });

  it("tells a browser that exited before opening its port apart", async () => {
    const { service, id, notes } = await setup((h) => {
      h.onLaunch = () => ({ pid: h.nextPid++, exitedEarly: false, exitCode: null });
    });
    await expect(service.start(id)).rejects.toThrow("environment_start_failed: the workspace browser did not open");
    expect(notes()[0]).toBe("the browser (pid 501) exited before opening debug port 9300");
  });

  it("fails when the workspace has no port, and when no browser is installed for a launch", async () => {
    const { driver, record, host } = await setup();
    await expect(driver.start({ ...record(), cdpPort: undefined })).rejects.toThrow(
      "environment_start_failed: workspace has no debug port allocated.",
    );
    host.detected = [];
    const fresh = new BrowserEnvironmentDriver({ ...host.runtime(), environments: null!, cdp: host.cdp });
    await expect(fresh.start({ ...record(), browserProcess: "brave" })).rejects.toThrow(
      "environment_driver_unavailable: the browser for this workspace (brave) is not installed.",
    );
  });
});

describe("start, downloads and surfaces", () => {
  it("answers the probe, keeps one browser session holding the workspace downloads, closed on stop", async () => {
    const { host, service, id } = await setup();
    const session = await service.start(id);
    expect(session.probe).toMatchObject({
      backgroundInput: "supported_page_content",
      programmaticCapture: "supported_page_content",
      downloadRedirect: "supported_page_content",
    });
    expect(host.browserSessions).toEqual([
      { port: 9300, closed: false, downloadPath: `${FAKE_ROOT}\\${id}\\downloads` },
    ]);
    // Dropped (the browser closed it): the next surface rebuild opens a new one.
    host.browserSessions[0].closed = true;
    await service.inspect(id);
    expect(host.browserSessions.map((entry) => entry.closed)).toEqual([true, false]);
    await service.inspect(id);
    expect(host.browserSessions).toHaveLength(2);
    await service.stop(id);
    expect(host.browserSessions.every((entry) => entry.closed)).toBe(true);
    expect(host.unregistered).toHaveBeenCalledWith(id);
  });

  it("lists the pages in order on the largest window of the browser's process tree, primary first", async () => {
    const { host, service, id, driver, record } = await setup((h) => {
      h.processTree = [501, 601];
      h.nativeWindowRows = [
        {
          id: "native_11",
          title: "Small",
          process_name: "chrome",
          bounds: { width: 100, height: 100 },
          native_hwnd: 11,
          native_pid: 501,
        },
        {
          id: "native_12",
          title: "Big",
          process_name: "chrome",
          bounds: { width: 1200, height: 800 },
          native_hwnd: 12,
          native_pid: 601,
        },
        {
          id: "native_13",
          title: "Other",
          process_name: "chrome",
          bounds: { width: 1900, height: 1000 },
          native_hwnd: 13,
          native_pid: 999,
        },
      ];
    });
    await service.start(id);
    const browser = host.ports.get(9300)!;
    const untitled = fakePage("C");
    untitled.target = { ...pageTarget("C", "", ""), url: "" };
    browser.pages = [fakePage("A"), { ...fakePage("B"), target: pageTarget("B", "", "https://b.test/") }, untitled];
    // T1 was primary and is gone: the first page becomes primary.
    const surfaces = await driver.listSurfaces(record());
    expect(surfaces.map((surface) => [surface.surfaceId, surface.title])).toEqual([
      [`environment:${id}:surface:A`, "Page A"],
      [`environment:${id}:surface:B`, "https://b.test/"],
      [`environment:${id}:surface:C`, "Workspace page"],
    ]);
    expect(surfaces[0]).toMatchObject({
      driverId: "cdp-browser",
      cdpTargetId: "A",
      cdpPort: 9300,
      nativeWindowId: "native_12",
      processId: 501,
    });
    expect(host.locations.mock.calls.slice(-2).map((call) => [call[0], call[4]])).toEqual([
      [12, id],
      [11, id],
    ]);
    // The primary page stays in front when the browser lists it later.
    browser.pages = [browser.pages[2], browser.pages[1], browser.pages[0]];
    expect((await driver.listSurfaces(record())).map((surface) => surface.cdpTargetId)).toEqual(["A", "C", "B"]);
    expect(host.registered).toHaveBeenLastCalledWith(id, expect.any(Array));
  });

  it("reads a launched browser that lists no page as one that never opened its port", async () => {
    const { service, id } = await setup((h) => {
      h.onLaunch = (args) => {
        h.alive.add(501);
        h.profileOwner = 501;
        h.ports.set(Number(args.cdpPort), { pid: 501, pages: [], from: h.now });
        return { pid: 501, exitedEarly: false, exitCode: null };
      };
    });
    await expect(service.start(id)).rejects.toThrow(/^environment_start_failed: the workspace browser did not open/);
  });
});

describe("inspect", () => {
  it("re-adopts a browser a new driver finds on the port, then reads degraded and closed", async () => {
    const { host, service, id, makeDriver, record } = await setup();
    await service.start(id);
    const fresh = makeDriver();
    expect(await fresh.inspect(record(), { light: false })).toMatchObject({
      state: "ready",
      storageBytes: 4096,
      browserAlive: true,
      surfaces: [{ cdpTargetId: "T1" }],
    });
    expect(host.launches()).toHaveLength(1);
    expect(await fresh.inspect(record(), { light: true })).not.toHaveProperty("storageBytes");

    host.ports.get(9300)!.pages = [];
    expect(await fresh.inspect(record(), { light: true })).toEqual({
      state: "degraded",
      detail: "The workspace browser is running but not answering on its debug port.",
      surfaces: [],
      browserAlive: true,
    });
    host.alive.clear();
    expect(await fresh.inspect(record(), { light: true })).toEqual({
      state: "stopped",
      detail: "The workspace browser was closed.",
      surfaces: [],
      browserAlive: false,
    });
    expect(host.unregistered).toHaveBeenCalledWith(id);
  });

  it("answers created or stopped without a browser", async () => {
    const { driver, record } = await setup();
    expect(await driver.inspect(record(), { light: true })).toEqual({ state: "created", surfaces: [] });
    expect(await driver.inspect({ ...record(), state: "stopped" }, { light: true })).toEqual({
      state: "stopped",
      surfaces: [],
    });
  });
});

describe("repair", () => {
  it("rebinds to live pages, opens a page when none is left, and relaunches a browser that does not answer", async () => {
    const { host, service, id } = await setup();
    await service.start(id);
    expect(await service.recover(id, "health")).toMatchObject({
      kind: "rebound",
      repairs: ["rebound to 1 live page(s) after: health"],
    });

    host.ports.get(9300)!.pages = [];
    const created = await service.recover(id, "no page");
    expect(created).toMatchObject({
      kind: "page_created",
      repairs: ["the workspace browser had no page left (no page); opened a new one"],
    });
    expect(created.session.surfaces.map((surface) => surface.title)).toEqual(["about:blank"]);

    host.alive.clear();
    host.profileOwner = 0;
    const relaunched = await service.recover(id, "socket closed");
    expect(relaunched).toMatchObject({
      kind: "relaunched",
      repairs: [
        "the workspace browser is not answering (socket closed); relaunching it",
        "relaunched the workspace browser on port 9300 with 1 page(s)",
      ],
    });
    expect(host.launches()).toHaveLength(2);
    expect(service.listAudit(id, 1)[0]).toMatchObject({ type: "recovered", payload: { kind: "relaunched" } });
  });
});

describe("reset, delete and window state", () => {
  it("stops, resets the profile with deleteFiles only when true, and removes the world-model locations", async () => {
    const { host, service, id } = await setup();
    await service.start(id);
    await service.reset(id, { deleteFiles: true });
    expect(host.commands).toContainEqual({
      cmd: "environment_reset_profile",
      args: { environmentId: id, deleteFiles: true },
    });
    expect(host.removedLocations).toHaveBeenCalledWith(id);
    await service.delete(id);
    expect(host.commands).toContainEqual({ cmd: "environment_delete_root", args: { environmentId: id } });
  });

  it("sets the primary page's window, and answers false without a live browser", async () => {
    const { host, service, id, driver, record } = await setup();
    expect(await driver.setWindowState(record(), "minimized")).toBe(false);
    await service.start(id);
    expect(await driver.setWindowState(record(), "minimized")).toBe(true);
    expect(host.cdp.setWindowState).toHaveBeenCalledWith(9300, "T1", "minimized");
  });
});

describe("page reads", () => {
  it("captures and reads the page, closing the session; nothing for a gone page or blank text", async () => {
    const { host, service, id, driver } = await setup();
    const [surface] = (await service.start(id)).surfaces;
    expect(await driver.capture(surface)).toEqual({
      base64Png: "UE5H",
      source: "cdp_page",
      surfaceId: surface.surfaceId,
      capturedAt: host.now,
    });
    expect(await driver.readPageText(surface)).toEqual({
      text: "Text of T1",
      url: "https://site.test/T1",
      title: "Page T1",
    });
    const page = host.ports.get(9300)!.pages[0];
    expect(page.calls.filter((call) => call[0] === "close")).toHaveLength(2);
    page.text = "  ";
    expect(await driver.readPageText(surface)).toBeNull();
    expect(await driver.capture({ ...surface, cdpTargetId: "gone" })).toBeNull();
  });
});

describe("actions on a workspace page", () => {
  async function started() {
    const context = await setup();
    const [surface] = (await context.service.start(context.id)).surfaces;
    const page = context.host.ports.get(9300)!.pages[0];
    page.elements = [
      {
        text: "Sign in",
        found: { x: 0, y: 0, width: 80, height: 40, cx: 40.4, cy: 20.6, matched: "sign in", tag: "button" },
      },
      { selector: "#go", found: { x: 0, y: 0, width: 10, height: 10, cx: 5, cy: 5, matched: "#go", tag: "a" } },
      { text: "Email", found: { x: 0, y: 0, width: 10, height: 10, cx: 100, cy: 50, matched: "email", tag: "input" } },
    ];
    const run = (action: string, params: Record<string, unknown> = {}) =>
      context.driver.execute(surface, action, params, USER);
    return { ...context, surface, page, run };
  }

  it.each([
    [
      "normalized 0.5/0.5 on 1000 × 600",
      { relX: 0.5, relY: 0.5, normalizedRel: true },
      "click at (500,300)",
      [500, 300],
    ],
    ["viewport x/y", { x: 12.4, y: 7.6 }, "click at (12,8)", [12, 8]],
    ["screen coordinates less the viewport's origin", { screenX: 300, screenY: 400 }, "click at (192,250)", [192, 250]],
    ["the centre without a point", {}, "click at (500,300)", [500, 300]],
    ["a found text", { target: "Sign in" }, 'click dom_text "sign in" (40,21)', [40, 21]],
    ["a selector", { selector: " #go " }, 'click css_selector "#go" (5,5)', [5, 5]],
  ])("click: %s", async (_name, params, message, point) => {
    const { run, page } = await started();
    page.window = { sx: 100, sy: 50, ow: 1016, iw: 1000, oh: 700, ih: 600 };
    const result = await run("click", params);
    expect(result).toMatchObject({ success: true, message });
    expect(page.calls.find((call) => call[0] === "clickAt")).toEqual(["clickAt", ...point, "left", 1]);
  });

  it("clicks with the element's meta, the asked button, at most three times, and the default viewport", async () => {
    const { run, page } = await started();
    expect((await run("click", { target: "Sign in" })).meta).toEqual({
      elementResolved: true,
      elementMethod: "dom_text",
    });
    await run("click", { x: 1, y: 1, button: "right", clickCount: 7 });
    expect(page.calls.filter((call) => call[0] === "clickAt").at(-1)).toEqual(["clickAt", 1, 1, "right", 3]);
    page.viewport = null;
    expect((await run("click")).message).toBe("click at (640,400)");
    expect(await run("click", { target: "Nowhere" })).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: 'click: "Nowhere" was not found on the page (DOM text/selector search)',
    });
  });

  it.each([
    [{ amount: 3 }, "scroll down 300px", 300],
    [{ amount: -250 }, "scroll up 250px", -250],
    [{ direction: "up", amount: 5 }, "scroll up 500px", -500],
    [{}, "scroll down 600px", 600],
    [{ direction: "DOWN", delta: -2 }, "scroll down 200px", 200],
  ])("scroll %j", async (params, message, delta) => {
    const { run, page } = await started();
    expect(await run("scroll", params)).toMatchObject({ success: true, message });
    expect(page.calls.find((call) => call[0] === "scrollBy")).toEqual(["scrollBy", delta]);
  });

  it.each([
    ["keys as text", { keys: "ctrl + shift + t" }, "keys: ctrl+shift+t", ["ctrl", "shift", "t"]],
    ["keys as a list", { keyboardShortcut: ["Enter"] }, "keys: Enter", ["Enter"]],
    ["a shortcut", { shortcut: "F5" }, "keys: F5", ["F5"]],
  ])("keys: %s", async (_name, params, message, sent) => {
    const { run, page } = await started();
    expect(await run("keys", params)).toMatchObject({ success: true, message });
    expect(page.calls.find((call) => call[0] === "pressKeys")).toEqual(["pressKeys", sent]);
  });

  it.each([
    ["keys", {}, "keys: missing keys[]"],
    ["type", { text: "" }, "type: missing text (use text, content, prompt, or message)"],
    ["navigate", { url: "example.com" }, "navigate: missing url"],
    ["focus", { target: "Nowhere" }, 'focus: "Nowhere" not found on the page'],
  ])("%s fails on %j", async (action, params, message) => {
    const { run } = await started();
    expect(await run(action, params)).toMatchObject({ success: false, message });
  });

  it("types, focusing a named field first", async () => {
    const { run, page } = await started();
    expect(await run("type", { content: "hello" })).toMatchObject({ success: true, message: "typed 5 chars" });
    expect(await run("type", { text: "a@b.c", target: "Email" })).toMatchObject({
      message: 'typed 5 chars (focused "email" first)',
    });
    expect(page.calls.filter((call) => call[0] === "clickAt")).toEqual([["clickAt", 100, 50, "left", 1]]);
    expect(page.calls.filter((call) => call[0] === "insertText")).toEqual([
      ["insertText", "hello"],
      ["insertText", "a@b.c"],
    ]);
  });

  it("navigates, mending a lost colon, and reports a load that never came", async () => {
    const { run, page } = await started();
    expect(await run("navigate", { href: "https//example.com/x" })).toMatchObject({
      success: true,
      message: "navigated to https://example.com/x (load event fired)",
    });
    page.loads = false;
    expect(await run("navigate", { command: "http://slow.test" })).toMatchObject({
      success: false,
      failureReason: "verification",
      message: "navigate to http://slow.test did not report load within the timeout",
    });
  });

  it("focuses a named element, or needs no focus at all", async () => {
    const { run } = await started();
    expect((await run("focus", { label: "Email" })).message).toBe('focused "Email"');
    expect((await run("focus")).message).toBe("focus: workspace page needs no OS focus (CDP delivers input directly)");
  });

  it("reloads a crashed page before a click, not before a navigate, and gives up on one that stays dead", async () => {
    const { run, page, service, id } = await started();
    page.responsive = false;
    expect((await run("navigate", { url: "https://a.test" })).success).toBe(true);
    expect(page.calls.some((call) => call[0] === "reload")).toBe(false);

    expect((await run("click", { x: 1, y: 1 })).success).toBe(true);
    expect(page.calls.map((call) => call[0]).filter((name) => name === "reload" || name === "clickAt")).toEqual([
      "reload",
      "clickAt",
    ]);
    expect(service.listAudit(id, 1)[0]).toMatchObject({
      type: "runtime_repair",
      payload: { note: "reloaded a crashed page (Page T1)" },
    });

    page.responsive = false;
    page.revivesOnReload = false;
    expect(await run("click", { x: 1, y: 1 })).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: "environment_surface_missing: the workspace page crashed and did not come back after a reload.",
    });
  });

  it("fails on a page that is gone and on an action it does not realize, closing every session", async () => {
    const { run, driver, surface, page } = await started();
    expect(await driver.execute({ ...surface, cdpTargetId: "gone" }, "click", {}, USER)).toMatchObject({
      success: false,
      failureReason: "resolution",
      message: "environment_surface_missing: the workspace page is no longer reachable (browser closed or tab gone).",
    });
    expect(await run("drag", {})).toMatchObject({
      success: false,
      failureReason: "policy",
      message: 'driver_action_unsupported: cdp-browser does not realize "drag".',
    });
    expect(page.calls.filter((call) => call[0] === "close")).toHaveLength(1);
  });

  it("waits a plain wait on the run-wait service", async () => {
    const { run, host } = await started();
    const began = host.now;
    expect(await run("wait", { duration: 2000 })).toMatchObject({ success: true, message: "waited 2000ms" });
    expect(host.now - began).toBe(2000);
  });

  describe("wait_for", () => {
    it("is satisfied once the page URL contains the expected text", async () => {
      const { run, page, host } = await started();
      const began = host.now;
      const waiting = run("wait_for", {
        postcondition: { kind: "url_contains", expected: "DONE" },
        pollIntervalMs: 100,
      });
      page.url = "https://site.test/done";
      expect(await waiting).toMatchObject({ success: true, message: "wait_for satisfied in 0ms (url_contains)" });
      expect(host.now).toBe(began);
    });

    it("stops a 120000 ms wait at 30 s", async () => {
      const { run, host } = await started();
      const began = host.now;
      expect(
        await run("wait_for", { postcondition: { kind: "url_contains", expected: "never" }, timeoutMs: 120000 }),
      ).toMatchObject({
        success: false,
        failureReason: "verification",
        message: "wait_for timed out after 29500ms (url_contains)",
      });
      expect(host.now - began).toBeLessThanOrEqual(30000);
    });

    it("finds an element by the target's name, and by its automation id", async () => {
      const { run } = await started();
      expect(
        (await run("wait_for", { postcondition: { kind: "element_appears", target: { name: "Email" } } })).success,
      ).toBe(true);
      expect(
        (await run("wait_for", { postcondition: { kind: "element_appears", target: { automationId: "Sign in" } } }))
          .success,
      ).toBe(true);
    });

    it("fails an unsupported kind at once, and a step without postcondition", async () => {
      const { run, host } = await started();
      const began = host.now;
      expect(await run("wait_for", { postcondition: { kind: "focus_on" } })).toMatchObject({
        success: false,
        failureReason: "policy",
        message: 'wait_for: postcondition kind "focus_on" is not supported on a workspace page',
      });
      expect(host.now).toBe(began);
      expect((await run("wait_for", {})).message).toBe("wait_for step has no postcondition");
    });

    it("continues when the user skips the wait, and fails when the run stops", async () => {
      const { run, host } = await started();
      const skipped = run("wait_for", { postcondition: { kind: "window_title_contains", expected: "never" } });
      await Promise.resolve();
      await Promise.resolve();
      host.runWait.skip();
      expect((await skipped).message).toMatch(
        /^wait_for continued by user after \d+ms \(window_title_contains not confirmed\)$/,
      );
      const stopped = run("wait_for", { postcondition: { kind: "window_title_contains", expected: "never" } });
      await Promise.resolve();
      await Promise.resolve();
      host.runWait.cancelAll();
      expect((await stopped).message).toBe("wait cancelled (run stopped)");
    });
  });
});

describe("someone else's input on a workspace page", () => {
  it("hands the gate the page element a click lands on and the focus under Space; a refusal sends nothing more", async () => {
    const context = await setup();
    const [surface] = (await context.service.start(context.id)).surfaces;
    const page = context.host.ports.get(9300)!.pages[0];
    page.elements = [
      {
        text: "Archive",
        found: { x: 0, y: 0, width: 80, height: 40, cx: 40, cy: 20, matched: "archive", tag: "button" },
      },
    ];
    page.underPoint = { name: "Send", controlType: "button" };
    page.focused = { name: "Delete", controlType: "button" };
    const seen: GatedInput[] = [];
    const gate: DispatchGate = async (input) => (seen.push(input), { proceed: false, message: "The user denied." });
    expect(await context.driver.execute(surface, "click", { target: "Archive" }, agentActor(gate))).toMatchObject({
      success: false,
      failureReason: "policy",
      message: "The user denied.",
    });
    expect(await context.driver.execute(surface, "keys", { keys: ["tab", "space"] }, agentActor(gate))).toMatchObject({
      success: false,
      failureReason: "policy",
    });
    expect(seen).toEqual([
      {
        kind: "click",
        windowId: surface.surfaceId,
        point: { x: 40, y: 20 },
        element: expect.objectContaining({ name: "Send", controlType: "button" }),
      },
      {
        kind: "activation",
        windowId: surface.surfaceId,
        via: "keys",
        key: "space",
        focused: expect.objectContaining({ name: "Delete" }),
      },
    ]);
    // Only the keys before Space reached the page.
    expect(page.calls.filter((call) => call[0] === "clickAt" || call[0] === "pressKeys")).toEqual([
      ["pressKeys", ["tab"]],
    ]);
  });
});
