import { describe, expect, it } from "vitest";
import type { BridgeGrant } from "./bridgeAccess";
import type { WorkspaceSurface } from "./environmentDrivers";
import type { EnvironmentRecord } from "./environmentRecord";
import { ageOf, plannerWorkspaces } from "./plannerWorkspace";
import { MemoryWorkspaceFileStore } from "./workspaceFiles";
import { WorkspaceFileService } from "./workspaceFileService";

const NOW = Date.parse("2026-03-03T12:00:00.000Z");
const WS = "env_1";

function grant(duration: BridgeGrant["duration"], resourceId: string): BridgeGrant {
  return {
    grantId: `g_${resourceId}`,
    environmentId: WS,
    capability: "host_file_read",
    resourceId,
    access: "read",
    duration,
    createdAt: "2026-03-01T00:00:00.000Z",
  };
}

function record(extra: Partial<EnvironmentRecord> = {}): EnvironmentRecord {
  return {
    schemaVersion: 1,
    environmentId: WS,
    name: "Marketing",
    tier: "browser",
    persistence: "persistent",
    driverId: "cdp-browser",
    state: "ready",
    rootPath: "/data/environments/env_1",
    networkPolicy: { internet: "unsupported", localNetwork: "unsupported" },
    bridgePolicy: { default: "ask", grants: [] },
    accountRefs: [],
    createdAt: "",
    updatedAt: "",
    ...extra,
  };
}

function setup(workspace: EnvironmentRecord | null, surfaces: WorkspaceSurface[] = []) {
  let now = NOW;
  const clock = { now: () => now };
  const store = new MemoryWorkspaceFileStore(clock);
  const files = new WorkspaceFileService({ store, clock });
  const source = plannerWorkspaces({
    environments: { get: (id) => (id === WS ? workspace : null), getSurfaces: () => surfaces },
    files,
    clock,
  });
  return { source, files, store, setNow: (t: number) => (now = t) };
}

const CONTEXT = { planId: "plan_1", source: "step_capture" };

describe("the planner's workspace blocks", () => {
  it("describes a fresh workspace: no page, no grants, no accounts, nothing saved", async () => {
    const { source } = setup(record());
    const described = await source.describe(WS);
    expect(described?.summary).toBe("Marketing: 0 page(s), host access ask, 0 saved key(s)");
    const lines = described!.block.split("\n");
    expect(lines.slice(0, 6)).toEqual([
      "## [EXECUTION_ENVIRONMENT]",
      "- Preferred target: Private Workspace",
      "- Workspace: Marketing (environmentId env_1) — tier browser, browser chromium",
      "- Host access: ask — every host resource needs an approved host_bridge step",
      expect.stringContaining('unless it carries {"executionTarget":{"kind":"host"}}'),
      "- Available bridge resources (labels only):",
    ]);
    expect(lines).toEqual(
      expect.arrayContaining([
        "- (none pre-approved — request one with a host_bridge step; the user approves a specific resource)",
        "- Do not assume access to host files or windows that are not listed.",
        "- Downloads land in the workspace's own downloads folder. Separate logins and downloads. Not a security sandbox.",
        "- (no page open yet — the runtime binds steps to the workspace's primary page automatically; omit windowId)",
        "- (no accounts recorded; the user signs into services manually inside the workspace browser)",
        "## [WORKSPACE_CONTEXT]",
        "- (nothing saved yet — this workspace has not gathered anything in an earlier run)",
        "- (no files or downloads yet)",
      ]),
    );
    const order = [
      "## [ENVIRONMENT_STATE]",
      "## [AVAILABLE_HOST_BRIDGES]",
      "## Workspace accounts",
      "## [WORKSPACE_CONTEXT]",
    ];
    const at = order.map((heading) => lines.findIndex((line) => line.startsWith(heading)));
    expect(at).toEqual([...at].sort((a, b) => a - b));
    expect(at.every((index) => lines[index - 1] === "")).toBe(true);
  });

  it("lists pages, persistent grants only (twice), accounts without secrets, and a deny policy", async () => {
    const workspace = record({
      browserProcess: "chrome.exe",
      bridgePolicy: {
        default: "deny",
        grants: [grant("persistent", "C:\\Users\\me\\brief.txt"), grant("once", "C:\\Users\\me\\once.txt")],
      },
      accountRefs: [
        {
          accountRefId: "a1",
          service: "CRM",
          label: "Work",
          usernameHint: "j***@corp",
          sessionMode: "browser_session",
          credentialRef: "vault:crm",
        },
        { accountRefId: "a2", service: "Mail", label: "Personal", sessionMode: "manual" },
      ],
    });
    const surface = (id: string, title: string, url?: string): WorkspaceSurface => ({
      surfaceId: `environment:env_1:surface:${id}`,
      environmentId: WS,
      driverId: "cdp-browser",
      title,
      ...(url ? { url } : {}),
    });
    const { source } = setup(workspace, [surface("T1", "Leads", "https://crm.test/leads"), surface("T2", "New Tab")]);
    const described = await source.describe(WS);
    expect(described?.summary).toBe("Marketing: 2 page(s), host access deny, 0 saved key(s)");
    const lines = described!.block.split("\n");
    expect(lines).toContain("- Workspace: Marketing (environmentId env_1) — tier browser, browser chrome.exe");
    expect(lines).toContain("- Host access: deny (no host_bridge requests will be approved)");
    expect(lines.filter((line) => line === "- host_file_read (read) → C:\\Users\\me\\brief.txt")).toHaveLength(2);
    expect(described!.block).not.toContain("once.txt");
    expect(lines).toEqual(
      expect.arrayContaining([
        "- window_id `environment:env_1:surface:T1` — Leads (https://crm.test/leads)",
        "- window_id `environment:env_1:surface:T2` — New Tab",
        "- CRM: Work (j***@corp) — signed in manually inside the workspace; the session persists",
        "- Mail: Personal — signed in manually inside the workspace; the session persists",
      ]),
    );
    expect(described!.block).not.toContain("vault:crm");
  });

  it("lists saved keys newest first with kind, size, age, fields and preview, downloads by path, and files", async () => {
    const { source, files, store, setNow } = setup(record());
    setNow(NOW - 3 * 86_400_000);
    await files.beginRun(WS, { missionId: "r1", planId: "plan_1", goal: "g" });
    await files.recordCapture(
      WS,
      "r1",
      "headline",
      {
        phaseId: "p",
        extractedData: { headline: "Rates cut", source: "Wire" },
        confidence: 1,
        captureKind: "deterministic",
      },
      CONTEXT,
    );
    setNow(NOW - 90 * 60_000);
    store.put(WS, "downloads/q3.pdf", "12345");
    await files.finishRun(WS, "r1", "completed");
    setNow(NOW);
    const block = (await source.describe(WS))!.block.split("\n");
    expect(block).toEqual(
      expect.arrayContaining([
        "- q3 — download, downloads/q3.pdf",
        '- {{workspace.headline}} — text, 9 chars, 3d ago, files/context/r1/headline.txt (fields: source) — "Rates cut"',
        "- downloads/q3.pdf (5 bytes)",
      ]),
    );
    expect(block.indexOf("- q3 — download, downloads/q3.pdf")).toBeLessThan(
      block.findIndex((line) => line.startsWith("- {{workspace.headline}}")),
    );
    expect(block.some((line) => line.includes("files/context/r1/headline.fields.json ("))).toBe(false);
    expect((await source.describe(WS))!.summary).toBe("Marketing: 0 page(s), host access ask, 2 saved key(s)");
  });

  it("answers null for a workspace that does not exist, and leaves out the context it cannot read", async () => {
    expect(await setup(null).source.describe(WS)).toBeNull();
    const failing = plannerWorkspaces({
      environments: { get: () => record(), getSurfaces: () => [] },
      files: { describeForPlanner: async () => Promise.reject(new Error("gone")) },
      clock: { now: () => NOW },
    });
    const described = await failing.describe(WS);
    expect(described?.block).not.toContain("## [WORKSPACE_CONTEXT]");
    expect(described?.summary).toBe("Marketing: 0 page(s), host access ask, 0 saved key(s)");
  });

  it.each([
    [NOW - 59_000, "just now"],
    [NOW - 60_000, "1m ago"],
    [NOW - 59 * 60_000, "59m ago"],
    [NOW - 47 * 3_600_000, "47h ago"],
    [NOW - 48 * 3_600_000, "2d ago"],
    [NOW + 1000, ""],
    [Number.NaN, ""],
  ])("a capture at %d is %j", (at, age) => {
    expect(ageOf(Number.isNaN(at) ? "yesterday" : new Date(at).toISOString(), NOW)).toBe(age);
  });
});
