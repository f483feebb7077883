import { describe, expect, it } from "vitest";
import { useProviderFixture } from "./providerFixtureSession";

const fixture = useProviderFixture();

async function chat(prompt: string): Promise<{ status: number; text: string }> {
  const response = await fetch(fixture.url("/v1/chat/completions"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ model: "scripted", messages: [{ role: "user", content: prompt }] }),
  });
  const body = await response.text();
  if (response.status !== 200) return { status: response.status, text: body };
  return {
    status: 200,
    text: (JSON.parse(body) as { choices: { message: { content: string } }[] }).choices[0].message.content,
  };
}

describe("prompt rules", () => {
  it("answer in order, each once unless it says times, and refuse an unmatched prompt with 500", async () => {
    fixture.rules(
      { match: /briefing/, reply: "a brief" },
      { match: /plan/, reply: "plan A", times: 2 },
      { match: /plan/, reply: "plan B" },
    );
    const replies = [];
    for (const prompt of ["briefing you", "make a plan", "another plan", "third plan", "briefing again"])
      replies.push(await chat(prompt));
    expect(replies.map((r) => r.text)).toEqual([
      "a brief",
      "plan A",
      "plan A",
      "plan B",
      "no scripted reply for: briefing again",
    ]);
    expect(replies[4].status).toBe(500);
    const long = "x".repeat(120);
    expect((await chat(long)).text).toBe(`no scripted reply for: ${"x".repeat(80)}`);
  });

  it("read the prompt of every provider's shape and give way to a route's script", async () => {
    fixture.rules({ match: /^sys\nhello$/, reply: "gemini ok" }, { match: /anthropic/, reply: "claude ok" });
    const gemini = await fetch(fixture.url("/v1beta/models/gemini-x:generateContent"), {
      method: "POST",
      body: JSON.stringify({
        systemInstruction: { parts: [{ text: "sys" }] },
        contents: [{ parts: [{ text: "hello" }] }],
      }),
    });
    expect(JSON.stringify(await gemini.json())).toContain("gemini ok");
    const claude = await fetch(fixture.url("/v1/messages"), {
      method: "POST",
      body: JSON.stringify({
        model: "c",
        messages: [{ role: "user", content: [{ type: "text", text: "anthropic" }] }],
      }),
    });
    expect(JSON.stringify(await claude.json())).toContain("claude ok");
    fixture.script("POST /v1/chat/completions", { status: 429, body: { error: { message: "slow down" } } });
    expect((await chat("anything")).status).toBe(429);
    // Routes that are not model calls keep their defaults.
    expect((await fetch(fixture.url("/v1/models"))).status).toBe(200);
  });
});
