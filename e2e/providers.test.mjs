// A model call from the page through the native forwarding command to a scripted
// OpenAI-compatible server that sends no cross-origin headers.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import { startApp } from "./harness.mjs";

describe("provider forwarding from the page", () => {
  let app;
  let fixture;
  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  test("a chat completion reaches the fixture and its answer comes back", async () => {
    fixture.script("POST /v1/chat/completions", {
      body: {
        choices: [
          {
            message: { role: "assistant", content: "hello from the fixture" },
            finish_reason: "stop",
          },
        ],
      },
    });
    const req = {
      url: fixture.url("/v1/chat/completions"),
      method: "post",
      headers: {
        "Content-Type": "application/json",
        Authorization: "Bearer sk-e2e",
        Origin: "http://evil",
      },
      body: JSON.stringify({
        model: "local-model",
        messages: [{ role: "user", content: "hi" }],
      }),
      timeoutMs: 10000,
    };
    const answer = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__HALYX_INTERNALS__.invoke("provider_http_request", { req: ${JSON.stringify(req)} })
         .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`,
    );
    assert.equal(answer.ok, true, answer.e);
    assert.equal(answer.v.status, 200);
    assert.equal(
      JSON.parse(answer.v.body).choices[0].message.content,
      "hello from the fixture",
    );
    assert.equal(typeof answer.v.elapsedMs, "number");

    const [sent] = fixture.requestsTo("POST /v1/chat/completions");
    assert.equal(sent.headers.authorization, "Bearer sk-e2e");
    assert.equal(sent.headers.origin, undefined);
    assert.equal(sent.json.model, "local-model");
  });

  test("a refused connection reaches the page as the unreachable text", async () => {
    const url = `http://127.0.0.1:${fixture.port}/v1/models?key=SECRET`;
    await fixture.close();
    const answer = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__HALYX_INTERNALS__.invoke("provider_http_request", { req: { url: ${JSON.stringify(url)}, timeoutMs: 3000 } })
         .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message || e) }));`,
    );
    assert.equal(answer.ok, false);
    assert.match(
      answer.e,
      /provider_http_unreachable: could not connect to http:\/\/127\.0\.0\.1:\d+\/v1\/models \(/,
    );
    assert.doesNotMatch(answer.e, /SECRET/);
    fixture = null;
  });
});
