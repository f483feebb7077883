import { describe, expect, it } from "vitest";
import type { SecretCheck } from "../runtime/probe";
import {
  type ParsedConnectInput,
  type QuickConnectResult,
  chooseConnectEndpoint,
  connectLogLine,
  connectResultLine,
  fetchConnectDocument,
  hostNeedingConfirmation,
  makeConnectLink,
  maskConnectKey,
  parseConnectInput,
  routingForMode,
} from "./connectInput";

const SETUP = [
  "Corvanthe Runtime OpenAI-compatible setup",
  "Base URL: http://192.168.1.20:8088/v1",
  "API key: sk-setup-123",
  "Model: corvanthe/deep",
].join("\n");

const doc = (endpoints: unknown[]) => JSON.stringify({ object: "corvanthe.connect", api_key: "sk-doc", endpoints });

describe("parseConnectInput", () => {
  it.each([
    ["a link without m", "http://127.0.0.1:8088/connect#k=abc", "link", ["http://127.0.0.1:8088/v1"], "corvanthe/auto"],
    [
      "a link with a trailing slash and m",
      "https://rt.lan:8088/connect/#k=abc&m=corvanthe%2Fdeep",
      "link",
      ["https://rt.lan:8088/v1"],
      "corvanthe/deep",
    ],
    ["a setup block", SETUP, "setup", ["http://192.168.1.20:8088/v1"], "corvanthe/deep"],
    [
      "a lan-first document (local first)",
      doc([{ base_url: "http://192.168.1.20:8088/v1", scope: "lan" }, { origin: "http://127.0.0.1:8088" }]),
      "document",
      ["http://127.0.0.1:8088/v1", "http://192.168.1.20:8088/v1"],
      "corvanthe/auto",
    ],
  ])("%s", (_name, input, kind, bases, model) => {
    const parsed = parseConnectInput(input);
    expect(parsed?.kind).toBe(kind);
    expect(parsed?.candidates.map((c) => c.baseUrl)).toEqual(bases);
    expect(parsed?.model).toBe(model);
  });

  it.each([
    ["an empty text", "   "],
    ["a /connectx path", "http://127.0.0.1:8088/connectx#k=abc"],
    ["a link without k", "http://127.0.0.1:8088/connect#m=corvanthe%2Fdeep"],
    ["a setup block whose first line is one character off", SETUP.replace("setup", "setuq")],
    ["a setup block whose base URL has no scheme", SETUP.replace("http://192", "192")],
    ["a document without a usable endpoint", doc([{ base_url: "ftp://x/v1" }, { iface: "eth0" }])],
    ["a document without a key", JSON.stringify({ object: "corvanthe.connect", base_url: "http://127.0.0.1:8088/v1" })],
    ["JSON of another kind", '{"object":"list"}'],
  ])("rejects %s", (_name, input) => {
    expect(parseConnectInput(input)).toBeNull();
  });

  it("gives a link's application only when it names one, and marks scopes and reach", () => {
    expect(parseConnectInput("http://127.0.0.1:8088/connect#k=abc")?.app).toBeUndefined();
    const named = parseConnectInput("http://10.0.0.5:8088/connect#k=%20abc%20&n=my%20app");
    expect(named).toMatchObject({ apiKey: "abc", app: "my app" });
    expect(named?.candidates[0]).toMatchObject({
      scope: "lan",
      reachableFrom: "this network",
      origin: "http://10.0.0.5:8088",
    });
    const local = parseConnectInput(doc([{ base_url: "http://127.0.0.1:8088/v1" }]));
    expect(local?.candidates[0]).toMatchObject({ scope: "local", reachableFrom: "this computer" });
  });
});

describe("makeConnectLink", () => {
  it.each([
    [
      "only k for auto and no app",
      ["http://127.0.0.1:8088/v1", " k1 ", "corvanthe/auto", ""],
      "http://127.0.0.1:8088/connect#k=k1",
    ],
    [
      "encoded mode and app",
      ["127.0.0.1:8088", "a&b=c", "corvanthe/deep", "my app"],
      "http://127.0.0.1:8088/connect#k=a%26b%3Dc&m=corvanthe%2Fdeep&n=my%20app",
    ],
    ["a blank mode", ["http://h:1/v1/models", "k", " ", ""], "http://h:1/connect#k=k"],
  ])("%s", (_name, [base, key, model, app], expected) => {
    expect(makeConnectLink(base!, key!, model!, app!)).toBe(expected);
  });

  it("reads back as the same connection", () => {
    const link = makeConnectLink("http://10.1.1.1:8088/v1", "s/e#c r=t", "corvanthe/fast", "x&y");
    expect(parseConnectInput(link)).toMatchObject({ apiKey: "s/e#c r=t", model: "corvanthe/fast", app: "x&y" });
  });
});

describe("maskConnectKey", () => {
  it.each([
    ["abcdefgh", "••••••••"],
    ["abcdefghij", "••••••••••"],
    ["abcdefghijk", "…hijk"],
    ["abcdefghijklmnopqrst", "…qrst"],
    ["abcdefghijklmnopqrstuvwx", "abcd…uvwx"],
  ])("%s", (key, expected) => {
    expect(maskConnectKey(key)).toBe(expected);
  });
});

const parsedWith = (bases: [string, "local" | "lan"][]): ParsedConnectInput => ({
  kind: "document",
  apiKey: "k",
  model: "corvanthe/auto",
  models: [],
  candidates: bases.map(([baseUrl, scope]) => ({ baseUrl, scope, origin: baseUrl, reachableFrom: "" })),
});

describe("chooseConnectEndpoint", () => {
  const checks = (answers: Record<string, SecretCheck | "throw">) => {
    const asked: [string, number][] = [];
    const check = async (base: string, _key: string, timeoutMs: number) => {
      asked.push([base, timeoutMs]);
      const answer = answers[base];
      if (answer === "throw" || !answer) throw new Error("down");
      return answer;
    };
    return { asked, check };
  };
  const accepted: SecretCheck = { ok: true, reason: "accepted" };
  const rejected: SecretCheck = { ok: false, reason: "rejected" };
  const unreachable: SecretCheck = { ok: false, reason: "unreachable" };

  it.each([
    ["the second accepts after the first rejects", { a: rejected, b: accepted, c: accepted }, "b", "accepted"],
    ["none accepts: the first that rejected", { a: unreachable, b: rejected, c: rejected }, "b", "rejected"],
    ["all unreachable: the first lan one", { a: unreachable, b: "throw", c: unreachable }, "b", "unreachable"],
  ] as const)("%s", async (_name, answers, chosen, outcome) => {
    const { asked, check } = checks(answers);
    const parsed = parsedWith([
      ["a", "local"],
      ["b", "lan"],
      ["c", "lan"],
    ]);
    const result = await chooseConnectEndpoint(parsed, check);
    expect(result.endpoint.baseUrl).toBe(chosen);
    expect(result.outcome).toBe(outcome);
    expect(asked.every(([, ms]) => ms === 2500)).toBe(true);
  });

  it("all local and unreachable: the first candidate", async () => {
    const result = await chooseConnectEndpoint(
      parsedWith([
        ["a", "local"],
        ["b", "local"],
      ]),
      checks({}).check,
    );
    expect(result.endpoint.baseUrl).toBe("a");
  });
});

describe("hostNeedingConfirmation", () => {
  it.each([
    ["http://127.0.0.1:9000/v1", "http://10.0.0.9:8088/v1", null],
    ["http://app.localhost:9000/v1", "http://10.0.0.9:8088/v1", null],
    ["http://10.0.0.9:9000/v1", "http://10.0.0.9:8088/v1", null],
    ["http://evil.example:8088/v1", "http://127.0.0.1:8088/v1", "evil.example"],
  ])("%s after %s", (chosen, saved, expected) => {
    expect(hostNeedingConfirmation(chosen, saved)).toBe(expected);
  });
});

describe("result lines", () => {
  const base: QuickConnectResult = {
    kind: "link",
    source: "paste",
    baseUrl: "http://127.0.0.1:8088/v1",
    keyMasked: "…abcd",
    model: "corvanthe/auto",
    outcome: "accepted",
    scope: "local",
  };
  it.each([
    [{}, "Connected from the connect link: http://127.0.0.1:8088/v1 · key …abcd accepted. Saved."],
    [
      { source: "camera", kind: "document", app: "x" },
      "Connected from the connect JSON (camera scan): http://127.0.0.1:8088/v1 · key …abcd accepted · app x. Saved.",
    ],
    [
      { source: "image", kind: "setup" },
      "Connected from the setup block (QR image): http://127.0.0.1:8088/v1 · key …abcd accepted. Saved.",
    ],
    [
      { outcome: "rejected" },
      "Reached http://127.0.0.1:8088/v1 but it refused key …abcd — the key may have been rotated since the link was made. Saved anyway; paste a fresh link.",
    ],
    [
      { outcome: "unreachable" },
      "Saved, but http://127.0.0.1:8088/v1 is not answering from this computer. That link is for the computer running the Runtime. On its Console, pick the Network tab (turn Hotspot mode on) and copy or scan that link instead.",
    ],
    [
      { outcome: "unreachable", baseUrl: "http://10.0.0.2:8088/v1" },
      "Saved, but http://10.0.0.2:8088/v1 is not answering from this computer. Check this computer is on the same network, and that Hotspot mode is still on in the Corvanthe Console.",
    ],
  ] as const)("%o", (patch, line) => {
    expect(connectResultLine({ ...base, ...patch })).toBe(line);
  });

  it("the log line holds no key", () => {
    expect(connectLogLine(base)).toBe("Quick Connect (link via paste) → http://127.0.0.1:8088/v1: accepted");
  });
});

describe("routingForMode", () => {
  it.each([
    ["corvanthe/deep", { planning: "corvanthe/deep", vision: "corvanthe/vision.deep", reasoning: "corvanthe/deep" }],
    [
      "corvanthe/cluster",
      { planning: "corvanthe/cluster", vision: "corvanthe/vision", reasoning: "corvanthe/cluster" },
    ],
    ["corvanthe/auto", { planning: "corvanthe/auto", vision: "corvanthe/vision", reasoning: "corvanthe/auto" }],
    [
      "corvanthe/vision.fast",
      { planning: "corvanthe/vision.fast", vision: "corvanthe/vision.fast", reasoning: "corvanthe/vision.fast" },
    ],
    ["corvanthe/image", null],
    ["gpt-5", null],
  ])("%s", (id, expected) => {
    expect(routingForMode(id)).toEqual(expected);
  });
});

describe("fetchConnectDocument", () => {
  const answering = (status: number, body: string) => {
    const seen: { url: string; headers: Record<string, string> }[] = [];
    const fetchImpl = async (url: string, init?: RequestInit) => {
      seen.push({ url, headers: init?.headers as Record<string, string> });
      return new Response(body, { status });
    };
    return { seen, fetchImpl };
  };
  const good = doc([{ base_url: "http://127.0.0.1:8088/v1" }]);

  it.each([
    [401, good, "unauthorized"],
    [403, good, "unauthorized"],
    [404, good, "unsupported"],
    [200, '{"object":"list"}', "unsupported"],
    [200, "not json", "unsupported"],
    [200, good, "ok"],
  ])("HTTP %i", async (status, body, expected) => {
    const { seen, fetchImpl } = answering(status, body);
    const answer = await fetchConnectDocument("http://127.0.0.1:8088", "sec", "my-app", { fetchImpl });
    expect(answer.status).toBe(expected);
    expect(seen[0]!.url).toBe("http://127.0.0.1:8088/v1/corvanthe/connect");
    expect(seen[0]!.headers).toMatchObject({ Authorization: "Bearer sec", "corvanthe-app": "my-app" });
    expect(seen[0]!.headers["Content-Type"]).toBeUndefined();
  });

  it("a failure is unreachable", async () => {
    const answer = await fetchConnectDocument("http://127.0.0.1:8088/v1", "", "", {
      fetchImpl: async () => {
        throw new TypeError("Failed to fetch");
      },
    });
    expect(answer.status).toBe("unreachable");
  });
});
