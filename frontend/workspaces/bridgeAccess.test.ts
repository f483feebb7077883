import { describe, expect, it } from "vitest";
import {
  type BridgeGrant,
  type BridgePolicyHolder,
  type BridgeRequest,
  HOST_TARGET,
  MISSING_ENVIRONMENT_TARGET,
  collectEnvironmentIds,
  consumeGrant,
  createGrant,
  createReceipt,
  decideBridgeAccess,
  findUnresolvedTargets,
  grantMatches,
  hostFileCallArgs,
  isGrantUsable,
  parseBridgeRequest,
  parseSurfaceId,
  pruneGrants,
  requiredAccessFor,
  resolveExecutionTarget,
  sameResource,
  surfaceIdFor,
} from "./bridgeAccess";

const NOW = Date.parse("2026-03-01T10:00:00.000Z");
const A = { kind: "environment", environmentId: "env_a" } as const;
const B = { kind: "environment", environmentId: "env_b" } as const;
const NO_ID = { kind: "environment", environmentId: "" } as const;

describe("execution targets", () => {
  it.each([
    ["a step without target in a workspace phase runs there", undefined, A, undefined, A],
    ["a step's own host target wins over its phase", HOST_TARGET, A, B, HOST_TARGET],
    ["the plan default when step and phase name none", undefined, undefined, B, B],
    ["the host when nothing names a target", undefined, undefined, undefined, HOST_TARGET],
  ])("%s", (_name, step, phase, plan, expected) => {
    expect(
      resolveExecutionTarget({ executionTarget: step }, { executionTarget: phase }, { defaultExecutionTarget: plan }),
    ).toEqual(expected);
  });

  it("refuses a workspace target that names no workspace", () => {
    expect(() => resolveExecutionTarget({}, {}, { defaultExecutionTarget: NO_ID })).toThrow(MISSING_ENVIRONMENT_TARGET);
    expect(() => resolveExecutionTarget({ executionTarget: A }, {}, { defaultExecutionTarget: NO_ID })).not.toThrow();
  });

  const plan = {
    defaultExecutionTarget: NO_ID,
    phases: [
      { executionTarget: B, steps: [{ executionTarget: NO_ID }, { executionTarget: A }, {}] },
      { executionTarget: NO_ID, steps: [{ executionTarget: B }] },
    ],
  };
  it("finds each place naming no workspace and collects the named ones in order", () => {
    expect(findUnresolvedTargets(plan)).toEqual([
      { level: "plan" },
      { level: "step", phaseIndex: 0, stepIndex: 0 },
      { level: "phase", phaseIndex: 1 },
    ]);
    expect(collectEnvironmentIds(plan)).toEqual(["env_b", "env_a"]);
    expect(collectEnvironmentIds({ defaultExecutionTarget: A, phases: [{ steps: [{ executionTarget: B }] }] })).toEqual(
      ["env_a", "env_b"],
    );
  });
});

describe("surface ids", () => {
  it.each([
    ["environment:env_1:surface:ABC:1", { environmentId: "env_1", surfaceId: "ABC:1" }],
    [surfaceIdFor("env_2", "worker"), { environmentId: "env_2", surfaceId: "worker" }],
    ["environment::surface:x", null],
    ["environment:env_1:surface:", null],
    ["native_123", null],
    [42, null],
  ])("parseSurfaceId(%j)", (text, expected) => {
    expect(parseSurfaceId(text)).toEqual(expected);
  });
});

const context = { environmentId: "env_a", missionId: "run_1", stepId: "s1" };

describe("bridge requests", () => {
  it.each([
    ["host_file_write", "write"],
    ["host_folder_write", "write"],
    ["clipboard_export", "write"],
    ["host_window_control", "control"],
    ["host_window_read", "read"],
    ["host_file_read", "read"],
    ["host_folder_read", "read"],
    ["clipboard_import", "read"],
  ] as const)("%s needs %s", (capability, level) => {
    expect(requiredAccessFor(capability)).toBe(level);
  });

  it.each([
    [
      "a file read by path",
      { capability: " host_file_read ", path: " C:\\Users\\me\\a.txt " },
      { capability: "host_file_read", resourceId: "C:\\Users\\me\\a.txt", access: "read" },
    ],
    [
      "resourceId before path",
      { capability: "host_file_write", resourceId: "/home/me/a", path: "/other", access: "READ", reason: "save" },
      { capability: "host_file_write", resourceId: "/home/me/a", access: "read", reason: "save" },
    ],
    [
      "a window by id",
      { capability: "host_window_control", windowId: "native_123" },
      { capability: "host_window_control", resourceId: "native_123", access: "control" },
    ],
    [
      "a UNC folder",
      { capability: "host_folder_read", path: "\\\\server\\share" },
      { capability: "host_folder_read", resourceId: "\\\\server\\share", access: "read" },
    ],
    [
      "a forward-slash drive path",
      { capability: "host_file_read", path: "d:/x.txt", access: "sideways" },
      { capability: "host_file_read", resourceId: "d:/x.txt", access: "read" },
    ],
    [
      "each own level is kept",
      { capability: "host_folder_read", path: "/srv", access: "Write" },
      { capability: "host_folder_read", resourceId: "/srv", access: "write" },
    ],
    ["an unknown capability", { capability: "host_shell", path: "/x" }, null],
    ["a blank resource", { capability: "host_file_read", path: "  " }, null],
    ["a numeric resource", { capability: "host_window_read", windowId: 5 }, null],
    ["a template left in the resource", { capability: "host_file_read", path: "C:\\{{workspace.dir}}\\a.txt" }, null],
    ["a template in a window id", { capability: "host_window_read", windowId: "{{window}}" }, null],
    ["a relative file path", { capability: "host_file_read", path: "notes/a.txt" }, null],
    ["a drive without separator", { capability: "host_file_write", path: "C:a.txt" }, null],
    ["not an object", "host_file_read", null],
  ])("%s", (_name, params, expected) => {
    const request = parseBridgeRequest(params, context);
    expect(request).toEqual(expected === null ? null : { ...context, ...expected });
  });

  // A name found only on the level table's prototype is no level: the capability's own applies.
  it.each(["constructor", "__proto__", "toString", "hasOwnProperty", "valueOf"])(
    "an access level %j is not read from the prototype",
    (asked) => {
      expect(
        parseBridgeRequest({ capability: "host_window_control", windowId: "native_1", access: asked }, context),
      ).toEqual({ ...context, capability: "host_window_control", resourceId: "native_1", access: "control" });
    },
  );
});

describe("resources and grants", () => {
  it.each([
    ["C:\\Users\\me\\Report.docx", "c:/users/me/report.docx/", true],
    ["\\\\Server\\Share\\", "\\\\server\\share", true],
    ["native_123", "NATIVE_123", false],
    [" native_123 ", "native_123", true],
    ["/home/Me/a", "/home/me/a", false],
    ["", " ", false],
  ])("sameResource(%j, %j) is %s", (a, b, expected) => {
    expect(sameResource(a, b)).toBe(expected);
  });

  const request = (extra: Partial<BridgeRequest> = {}): BridgeRequest => ({
    ...context,
    capability: "host_file_read",
    resourceId: "C:\\data\\a.txt",
    access: "read",
    ...extra,
  });
  const grant = (extra: Partial<BridgeGrant> = {}): BridgeGrant => ({
    ...createGrant(request(), "persistent", NOW),
    ...extra,
  });

  it.each([
    ["a matching grant", grant(), request(), true],
    ["a write grant serves a read request of its capability", grant({ access: "write" }), request(), true],
    ["never another capability", grant({ capability: "host_file_write", access: "write" }), request(), false],
    ["never another workspace", grant({ environmentId: "env_b" }), request(), false],
    ["a read grant does not serve a write request", grant(), request({ access: "write" }), false],
    [
      "a request below the capability's level",
      grant({ capability: "host_file_write", access: "write" }),
      request({ capability: "host_file_write" }),
      false,
    ],
    ["an expired grant", grant({ expiresAt: new Date(NOW).toISOString() }), request(), false],
    ["a grant expiring later", grant({ expiresAt: new Date(NOW + 1).toISOString() }), request(), true],
    ["a used once grant", grant({ duration: "once", consumedAt: "2026-03-01T09:00:00.000Z" }), request(), false],
    ["a mission grant of another run", grant({ duration: "mission", missionId: "run_2" }), request(), false],
    ["a mission grant of this run", grant({ duration: "mission", missionId: "run_1" }), request(), true],
  ])("grantMatches: %s", (_name, candidate, asked, expected) => {
    expect(grantMatches(candidate, asked, NOW)).toBe(expected);
  });

  it("a mission grant asked without mission id is unusable", () => {
    expect(isGrantUsable(grant({ duration: "mission", missionId: "run_1" }), undefined, NOW)).toBe(false);
    expect(isGrantUsable(grant({ duration: "mission", missionId: "run_1" }), "run_1", NOW)).toBe(true);
  });

  const holder = (grants: BridgeGrant[], policy: "ask" | "deny" = "ask"): BridgePolicyHolder => ({
    environmentId: "env_a",
    bridgePolicy: { default: policy, grants },
  });
  it.each([
    [
      "another workspace",
      holder([grant()]),
      request({ environmentId: "env_b" }),
      { kind: "denied", reason: "environment_bridge_denied: request is for another workspace." },
    ],
    [
      "read asked for a write capability, whatever the grants",
      holder([grant({ capability: "host_file_write", access: "write" })]),
      request({ capability: "host_file_write" }),
      {
        kind: "denied",
        reason: "environment_bridge_denied: host_file_write needs write access, request asked for read.",
      },
    ],
    [
      "no grant under deny",
      holder([], "deny"),
      request(),
      {
        kind: "denied",
        reason:
          "environment_bridge_denied: this workspace denies host access by policy (host_file_read on C:\\data\\a.txt).",
      },
    ],
    [
      "no grant under ask",
      holder([]),
      request(),
      {
        kind: "requires_approval",
        reason: "environment_bridge_requires_approval: host_file_read (read) on C:\\data\\a.txt",
      },
    ],
    [
      "no grant, with a reason",
      holder([]),
      request({ reason: "to attach it" }),
      {
        kind: "requires_approval",
        reason: "environment_bridge_requires_approval: host_file_read (read) on C:\\data\\a.txt — to attach it",
      },
    ],
  ])("decision: %s", (_name, record, asked, expected) => {
    expect(decideBridgeAccess(record, asked, NOW)).toEqual(expected);
  });

  it("allows under a matching grant even with policy deny, taking the first in list order", () => {
    const first = grant({ grantId: "g1", access: "write" });
    const decision = decideBridgeAccess(
      holder([grant({ grantId: "g0", capability: "host_file_write" }), first, grant({ grantId: "g2" })], "deny"),
      request(),
      NOW,
    );
    expect(decision).toEqual({ kind: "allowed", grant: first });
  });

  it("a once grant allows one operation; consumed, the request asks again (or is denied under deny)", () => {
    const once = createGrant(request(), "once", NOW);
    expect(decideBridgeAccess(holder([once]), request(), NOW).kind).toBe("allowed");
    const used = consumeGrant([once, grant({ grantId: "p" })], once.grantId, NOW);
    expect(used[0].consumedAt).toBe(new Date(NOW).toISOString());
    expect(used[1].consumedAt).toBeUndefined();
    expect(decideBridgeAccess(holder(used), request({ resourceId: "C:\\other" }), NOW).kind).toBe("requires_approval");
    expect(decideBridgeAccess(holder([used[0]]), request(), NOW).kind).toBe("requires_approval");
    expect(decideBridgeAccess(holder([used[0]], "deny"), request(), NOW).kind).toBe("denied");
  });

  it("createGrant copies the request and keeps the mission only for mission grants", () => {
    const mission = createGrant(request({ resourceId: "  C:\\data\\a.txt  " }), "mission", NOW);
    expect(mission).toMatchObject({
      environmentId: "env_a",
      capability: "host_file_read",
      resourceId: "C:\\data\\a.txt",
      access: "read",
      duration: "mission",
      missionId: "run_1",
      createdAt: "2026-03-01T10:00:00.000Z",
    });
    expect(mission.grantId).toMatch(new RegExp(`^grant_${NOW}_\\d+$`));
    expect(createGrant(request(), "once", NOW)).not.toHaveProperty("missionId");
    expect(createGrant(request(), "once", NOW).grantId).not.toBe(createGrant(request(), "once", NOW).grantId);
  });

  it("prunes used once grants, the run's mission grants and expired grants", () => {
    const kept = [
      grant({ grantId: "persistent" }),
      grant({ grantId: "other-run", duration: "mission", missionId: "run_2" }),
      grant({ grantId: "fresh-once", duration: "once" }),
    ];
    const dropped = [
      grant({ grantId: "used", duration: "once", consumedAt: "x" }),
      grant({ grantId: "this-run", duration: "mission", missionId: "run_1" }),
      grant({ grantId: "expired", expiresAt: "2026-01-01T00:00:00.000Z" }),
    ];
    expect(pruneGrants([...kept, ...dropped], "run_1", NOW).map((g) => g.grantId)).toEqual(kept.map((g) => g.grantId));
    expect(pruneGrants(dropped, undefined, NOW).map((g) => g.grantId)).toEqual(["this-run"]);
  });

  it("builds receipts with their own counter", () => {
    const receipt = createReceipt(request(), "", "request", "denied", undefined, NOW);
    expect(receipt).toEqual({
      receiptId: expect.stringMatching(new RegExp(`^receipt_${NOW}_\\d+$`)),
      ...context,
      grantId: "",
      resourceId: "C:\\data\\a.txt",
      capability: "host_file_read",
      operation: "request",
      result: "denied",
      createdAt: "2026-03-01T10:00:00.000Z",
    });
    expect(createReceipt(request(), "g", "host_file_write", "completed", ["C:\\out.txt"], NOW).artifactRefs).toEqual([
      "C:\\out.txt",
    ]);
  });

  it.each([
    [
      "allowed: the asked path and the grant's resource",
      { kind: "allowed", grant: grant({ resourceId: "c:\\DATA\\a.txt" }) },
      { path: "C:\\data\\a.txt", grantResourceId: "c:\\DATA\\a.txt" },
    ],
    ["denied: nothing", { kind: "denied", reason: "x" }, null],
    ["requires approval: nothing", { kind: "requires_approval", reason: "x" }, null],
  ] as const)("hostFileCallArgs %s", (_name, decision, expected) => {
    expect(hostFileCallArgs(request(), decision)).toEqual(expected);
  });
});
