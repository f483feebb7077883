import { describe, expect, it, vi } from "vitest";
import { directFetch, useProviderFixture } from "../../testing/providerFixtureSession";
import type { ProviderFetch } from "../providerFetch";
import { resolveRuntimeRoute } from "../runtimeModes";
import { runtimeChat, runtimeReplyText } from "./chat";
import type { CorvantheRuntimeError } from "./errors";

const fixture = useProviderFixture();
const direct = directFetch;

describe("chat", () => {
  const route = resolveRuntimeRoute("corvanthe/auto", true);

  it("sends the request shape and reads text and artifacts", async () => {
    fixture.script("POST /v1/chat/completions", {
      body: {
        model: "corvanthe/vision",
        choices: [
          {
            message: {
              content: [
                { type: "text", text: "Here" },
                { type: "image_url", image_url: { url: "http://a/1.png" } },
              ],
            },
          },
        ],
        corvanthe: {
          artifacts: [
            { url: "http://a/1.png", kind: "image" },
            { url: "http://a/2.wav", kind: "audio" },
            { url: "http://a/3.bin", kind: "zip" },
          ],
        },
      },
    });
    const answer = await runtimeChat({
      baseUrl: fixture.url("/v1/chat/completions"),
      defaultCredential: "halyx-rt",
      appId: "Halyx Test",
      route,
      prompt: "look",
      systemInstruction: "sys",
      imageBase64: "AAAA",
      schema: { type: "object" },
      fetchImpl: direct,
    });
    const sent = fixture.requestsTo("POST /v1/chat/completions")[0];
    expect(sent.headers.authorization).toBe("Bearer halyx-rt");
    expect(sent.headers["corvanthe-mode"]).toBe("vision");
    expect(sent.headers["corvanthe-app"]).toBe("Halyx-Test");
    expect(sent.json).toMatchObject({ model: "corvanthe/vision", stream: false, temperature: 0.7, max_tokens: 16384 });
    expect(sent.json.messages[0]).toEqual({ role: "system", content: "sys" });
    expect(sent.json.messages[1].content[0].text).toBe(
      'look\n\nIMPORTANT: You must respond ONLY with valid JSON matching this schema:\n{\n  "type": "object"\n}',
    );
    expect(sent.json.messages[1].content[1]).toEqual({
      type: "image_url",
      image_url: { url: "data:image/png;base64,AAAA" },
    });
    expect(answer.routedModel).toBe("corvanthe/vision");
    expect(answer.artifacts.map((a) => a.kind)).toEqual(["image", "audio", "file"]);
    expect(runtimeReplyText(answer)).toBe(
      "Here\n\n[Corvanthe artifacts]\nimage: http://a/1.png\naudio: http://a/2.wav\nfile: http://a/3.bin",
    );
  });

  it("backs off on rate limits with the injected sleep, three times at most", async () => {
    fixture.script("POST /v1/chat/completions", { status: 429, body: "{}" });
    const sleep = vi.fn(async () => {});
    const failure = (await runtimeChat({
      baseUrl: fixture.url("/v1"),
      route,
      prompt: "p",
      fetchImpl: direct,
      sleep,
    }).catch((e) => e)) as CorvantheRuntimeError;
    expect(failure.info.code).toBe("rate_limited");
    expect(sleep.mock.calls).toEqual([[2000], [4000], [8000]]);
    expect(fixture.requestsTo("POST /v1/chat/completions")).toHaveLength(4);
  });

  it("maps transport failures to engine_timeout and unreachable with status 0", async () => {
    const timeout: ProviderFetch = async () => {
      throw Object.assign(new Error("provider_http_timeout: no answer"), { name: "AbortError" });
    };
    const refused: ProviderFetch = async () => {
      throw new TypeError("Failed to fetch (provider_http_unreachable: …)");
    };
    for (const [fetchImpl, code] of [
      [timeout, "engine_timeout"],
      [refused, "unreachable"],
    ] as const) {
      const failure = (await runtimeChat({ baseUrl: "http://x/v1", route, prompt: "p", fetchImpl }).catch(
        (e) => e,
      )) as CorvantheRuntimeError;
      expect(failure.name).toBe("CorvantheRuntimeError");
      expect(failure.info).toMatchObject({ code, status: 0 });
      expect(failure.message.endsWith(`[${code}]`)).toBe(true);
    }
  });
});
