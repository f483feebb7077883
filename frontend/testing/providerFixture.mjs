// A scripted stand-in for the model providers and the local model runtime: a Node http server on
// 127.0.0.1 (port 0) that answers each provider's routes in their real shapes, takes per-route
// scripted replies (status, body, headers, delay, dropped connection), rules that answer model calls
// by their prompt text, and records every request.
// Plain JavaScript so that both Vitest suites and the whole-application tests can load it.

import { createServer } from "node:http";

const JSON_TYPE = { "Content-Type": "application/json" };

export const FIXTURE_REPLY_TEXT = "fixture reply";

function openAiCompletion(model, text = FIXTURE_REPLY_TEXT) {
  return {
    id: "chatcmpl-fixture",
    object: "chat.completion",
    model,
    choices: [{ index: 0, message: { role: "assistant", content: text }, finish_reason: "stop" }],
    usage: { prompt_tokens: 1, completion_tokens: 1, total_tokens: 2 },
  };
}

function anthropicMessage(model, text = FIXTURE_REPLY_TEXT) {
  return {
    id: "msg_fixture",
    type: "message",
    role: "assistant",
    model,
    content: [{ type: "text", text }],
    stop_reason: "end_turn",
  };
}

const RUNTIME_MODELS = ["corvanthe/auto", "corvanthe/fast", "corvanthe/deep", "corvanthe/vision"];

// A model's reply text in the shape of the route's provider; undefined for a route that is no model call.
function modelReply(method, path, model, text) {
  if (method !== "POST") return undefined;
  if (path.endsWith("/chat/completions")) return { status: 200, body: openAiCompletion(model, text) };
  if (path.endsWith("/messages")) return { status: 200, body: anthropicMessage(model, text) };
  if (/:generateContent$/.test(path))
    return {
      status: 200,
      body: { candidates: [{ content: { role: "model", parts: [{ text }] }, finishReason: "STOP" }] },
    };
  return undefined;
}

const modelOf = (json) => (json && typeof json.model === "string" ? json.model : "fixture-model");

function partsText(content) {
  if (typeof content === "string") return [content];
  if (!Array.isArray(content)) return [];
  return content.flatMap((part) => (part && typeof part.text === "string" ? [part.text] : []));
}

// The prompt text of a model request of any provider: system text and every message, in order.
function promptTextOf(json) {
  if (!json || typeof json !== "object") return "";
  const texts = [];
  if (typeof json.system === "string") texts.push(json.system);
  if (json.systemInstruction) texts.push(...partsText(json.systemInstruction.parts));
  for (const message of Array.isArray(json.messages) ? json.messages : []) texts.push(...partsText(message?.content));
  for (const content of Array.isArray(json.contents) ? json.contents : []) texts.push(...partsText(content?.parts));
  return texts.join("\n");
}

// The default answer of a route, in the provider's own shape.
function defaultReply(method, path, json) {
  const reply = modelReply(method, path, modelOf(json), FIXTURE_REPLY_TEXT);
  if (reply) return reply;
  if (method === "GET" && path === "/v1beta/models")
    return { status: 200, body: { models: [{ name: "models/gemini-2.5-flash" }] } };
  if (method === "GET" && path === "/api/v1/auth/key") return { status: 200, body: { data: { label: "fixture" } } };
  if (method === "GET" && /\/(healthz|health|ready)$/.test(path)) return { status: 200, body: { ok: true } };
  if (method === "GET" && path.endsWith("/corvanthe/classes"))
    return {
      status: 200,
      body: {
        classes: [
          { class: "text", lane: "ready" },
          { class: "vision", lane: "parked" },
        ],
      },
    };
  if (method === "GET" && path.endsWith("/corvanthe/connect"))
    return {
      status: 200,
      body: { object: "corvanthe.connect", version: 1, api_key: "fixture-key", base_url: "http://127.0.0.1:8088/v1" },
    };
  if (method === "GET" && path.endsWith("/models"))
    return {
      status: 200,
      body: { object: "list", data: RUNTIME_MODELS.map((id) => ({ id, object: "model", owned_by: "corvanthe" })) },
    };
  return { status: 404, body: { error: { message: `no fixture route for ${method} ${path}`, code: "not_found" } } };
}

/**
 * Starts the fixture. `cors` (default true) adds permissive cross-origin headers and answers
 * preflights; with false the server behaves like a local model server that sends none.
 * `keepAlive` false closes each connection after its reply, so a client in the test process keeps
 * no idle connection (and no keep-alive timer) past the request that opened it.
 */
export function startProviderFixture({ cors = true, keepAlive = true } = {}) {
  const scripts = new Map();
  const promptRules = [];
  const requests = [];
  const sockets = new Set();

  const replyHeaders = (req) => ({
    ...(keepAlive ? {} : { Connection: "close" }),
    ...(cors
      ? {
          "Access-Control-Allow-Origin": req.headers.origin ?? "*",
          "Access-Control-Allow-Headers": req.headers["access-control-request-headers"] ?? "*",
          "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
        }
      : {}),
  });

  // With prompt rules set, a model call takes the first rule with uses left whose pattern matches its prompt.
  const ruleReply = (method, path, json) => {
    if (promptRules.length === 0 || !modelReply(method, path, "", "")) return undefined;
    const prompt = promptTextOf(json);
    const rule = promptRules.find((r) => r.left > 0 && ((r.match.lastIndex = 0), r.match.test(prompt)));
    if (!rule) return { status: 500, body: `no scripted reply for: ${prompt.slice(0, 80)}` };
    rule.left -= 1;
    if (typeof rule.reply !== "string") return rule.reply;
    return modelReply(method, path, modelOf(json), rule.reply);
  };

  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => {
      const url = new URL(req.url ?? "/", "http://127.0.0.1");
      const body = Buffer.concat(chunks).toString("utf8");
      let json;
      try {
        json = body ? JSON.parse(body) : undefined;
      } catch {
        json = undefined;
      }
      const method = req.method ?? "GET";
      const path = decodeURIComponent(url.pathname);
      requests.push({ method, path, query: Object.fromEntries(url.searchParams), headers: req.headers, body, json });

      if (method === "OPTIONS") {
        res.writeHead(cors ? 204 : 405, replyHeaders(req));
        res.end();
        return;
      }
      const key = `${method} ${path}`;
      const queue = scripts.get(key) ?? scripts.get(`* ${path}`);
      const scripted = queue && queue.length > 0 ? (queue.length > 1 ? queue.shift() : queue[0]) : undefined;
      const reply = scripted ?? ruleReply(method, path, json) ?? defaultReply(method, path, json);
      const send = () => {
        if (reply.drop) {
          req.socket.destroy();
          return;
        }
        const text = typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body ?? {});
        const headers = {
          ...(typeof reply.body === "string" ? {} : JSON_TYPE),
          ...replyHeaders(req),
          ...(reply.headers ?? {}),
        };
        res.writeHead(reply.status ?? 200, headers);
        res.end(text);
      };
      if (reply.delayMs) setTimeout(send, reply.delayMs);
      else send();
    });
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });

  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      const origin = `http://127.0.0.1:${port}`;
      resolve({
        port,
        origin,
        url: (path = "/") => `${origin}${path}`,
        requests,
        /** Replies for "METHOD /path" (or "* /path"); the last one repeats once the others are used. */
        script(route, ...replies) {
          scripts.set(route, replies);
        },
        /**
         * Rules for model calls by prompt text, tried in order where no route script applies: each
         * is used once, or `times` times; once rules are set an unmatched model call answers 500.
         */
        rules(...list) {
          promptRules.length = 0;
          for (const { match, reply, times = 1 } of list) promptRules.push({ match, reply, left: times });
        },
        requestsTo(route) {
          const [method, path] = route.split(" ");
          return requests.filter((r) => (method === "*" || r.method === method) && r.path === path);
        },
        reset() {
          scripts.clear();
          promptRules.length = 0;
          requests.length = 0;
        },
        close() {
          for (const socket of sockets) socket.destroy();
          return new Promise((done) => server.close(() => done()));
        },
      });
    });
  });
}
