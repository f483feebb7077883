// The two request shapes that several providers share: OpenAI chat completions and Anthropic
// messages. Each answers the reply text, or canonical JSON text when a schema is given.

import { structuredReplyText } from "./parseLlmJson";
import { imageDataUrl, withSchemaInstruction } from "./runtime/chat";

type Fetch = (url: string, init?: RequestInit & { timeoutMs?: number }) => Promise<Response>;

export interface ShapedCall {
  baseUrl: string;
  model: string;
  key?: string;
  label: string;
  schemaLabel: string;
  prompt: string;
  systemInstruction?: string;
  schema?: unknown;
  imageBase64?: string;
  extraHeaders?: Record<string, string>;
  extraBody?: Record<string, unknown>;
  fetch: Fetch;
}

const hasSchema = (schema: unknown) => schema !== undefined && schema !== null;

export async function callOpenAiShaped(
  call: ShapedCall & { responseFormat?: boolean; timeoutMs?: number },
): Promise<string> {
  const content: unknown[] = [
    { type: "text", text: withSchemaInstruction(call.prompt, hasSchema(call.schema) ? call.schema : undefined) },
  ];
  if (call.imageBase64) content.push({ type: "image_url", image_url: { url: imageDataUrl(call.imageBase64) } });
  const messages: unknown[] = [];
  if (call.systemInstruction) messages.push({ role: "system", content: call.systemInstruction });
  messages.push({ role: "user", content });
  const body: Record<string, unknown> = { model: call.model, messages };
  if (hasSchema(call.schema) && call.responseFormat !== false) body.response_format = { type: "json_object" };
  Object.assign(body, call.extraBody ?? {});
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (call.key) headers.Authorization = `Bearer ${call.key}`;
  Object.assign(headers, call.extraHeaders ?? {});
  const response = await call.fetch(`${call.baseUrl}/chat/completions`, {
    method: "POST",
    headers,
    body: JSON.stringify(body),
    timeoutMs: call.timeoutMs ?? 600000,
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${call.label} Error (HTTP ${response.status}): ${text.slice(0, 2000)}`);
  let json: Record<string, unknown> = {};
  try {
    json = JSON.parse(text) as Record<string, unknown>;
  } catch {
    json = {};
  }
  const choice = (Array.isArray(json.choices) ? json.choices[0] : undefined) as Record<string, unknown> | undefined;
  const message = (choice?.message ?? {}) as Record<string, unknown>;
  let reply = "";
  if (typeof message.content === "string") reply = message.content;
  else if (Array.isArray(message.content))
    reply = message.content
      .map((item: unknown) =>
        typeof item === "string"
          ? item
          : (item as Record<string, unknown>)?.type === "text"
            ? String((item as Record<string, unknown>).text ?? "")
            : "",
      )
      .join("");
  const reasoning =
    typeof message.reasoning_content === "string"
      ? message.reasoning_content
      : typeof message.reasoning === "string"
        ? message.reasoning
        : "";
  const finish = typeof choice?.finish_reason === "string" ? choice.finish_reason : undefined;
  if (!reply.trim() && reasoning.trim())
    throw new Error(
      `${call.label}: model "${call.model}" spent its whole output budget reasoning and returned no answer${finish ? ` (finish_reason: ${finish})` : ""}. Pick a non-reasoning model for this task or raise the endpoint's max output tokens.`,
    );
  if (hasSchema(call.schema) && finish === "length")
    throw new Error(
      `${call.label} hit the output token limit (response was cut off mid-JSON). Try a shorter mission goal, or a model with a larger max output.`,
    );
  return hasSchema(call.schema) ? structuredReplyText(reply, call.schemaLabel) : reply;
}

export async function callAnthropicShaped(
  call: ShapedCall & { schemaBudget?: number; baseBudget?: number },
): Promise<string> {
  const content: unknown[] = [];
  if (call.imageBase64) {
    const comma = call.imageBase64.indexOf(",");
    content.push({
      type: "image",
      source: {
        type: "base64",
        media_type: "image/png",
        data: comma >= 0 ? call.imageBase64.slice(comma + 1) : call.imageBase64,
      },
    });
  }
  content.push({
    type: "text",
    text: withSchemaInstruction(call.prompt, hasSchema(call.schema) ? call.schema : undefined),
  });
  const body: Record<string, unknown> = {
    model: call.model,
    max_tokens: hasSchema(call.schema) ? (call.schemaBudget ?? 120000) : (call.baseBudget ?? 4096),
    messages: [{ role: "user", content }],
  };
  if (call.systemInstruction) body.system = call.systemInstruction;
  const response = await call.fetch(`${call.baseUrl}/messages`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      ...(call.extraHeaders ?? {}),
      "x-api-key": call.key ?? "",
      "anthropic-version": "2023-06-01",
      "anthropic-dangerous-direct-browser-access": "true",
    },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${call.label} Error: ${text}`);
  let json: Record<string, unknown> = {};
  try {
    json = JSON.parse(text) as Record<string, unknown>;
  } catch {
    json = {};
  }
  const blocks = (Array.isArray(json.content) ? json.content : []) as Array<Record<string, unknown>>;
  const texts = blocks.filter((b) => b?.type === "text");
  const reply =
    texts.length > 0
      ? texts.map((b) => String(b.text ?? "")).join("")
      : typeof blocks[0]?.text === "string"
        ? (blocks[0].text as string)
        : "";
  if (hasSchema(call.schema)) {
    if (json.stop_reason === "max_tokens")
      throw new Error(
        `${call.label} hit the output token limit (response was cut off mid-JSON). Try a shorter mission goal, ask for fewer phases, or switch the Planning model in Settings to one with a larger max output.`,
      );
    if (!reply.trim())
      throw new Error(`${call.label} returned no text for structured output. Check the model response or try again.`);
    return structuredReplyText(reply, call.schemaLabel);
  }
  return reply;
}
