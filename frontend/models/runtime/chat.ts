// The chat call to the runtime: the request shape, text and artifacts of the answer, and the
// back-off on rate limits.

import { browserTimers, sleepOn } from "../../common/clock";
import { normalizeRuntimeBaseUrl } from "../../settings/baseUrls";
import type { ProviderFetch } from "../providerFetch";
import type { RuntimeRoute } from "../runtimeModes";
import { CorvantheRuntimeError, describeRuntimeError, transportError } from "./errors";
import { runtimeHeaders } from "./headers";
import { isObject, requestWithDeadline } from "./request";

const CHAT_TIMEOUT_MS = 600000;
const RATE_LIMIT_WAITS_MS = [2000, 4000, 8000];

export const SCHEMA_INSTRUCTION = "\n\nIMPORTANT: You must respond ONLY with valid JSON matching this schema:\n";
export function withSchemaInstruction(prompt: string, schema: unknown): string {
  return schema === undefined || schema === null
    ? prompt
    : `${prompt}${SCHEMA_INSTRUCTION}${JSON.stringify(schema, null, 2)}`;
}

export interface RuntimeArtifact {
  kind: "image" | "audio" | "video" | "file";
  url: string;
  mime?: string;
  id?: string;
  expiresAt?: string;
}

export interface RuntimeChatAnswer {
  text: string;
  artifacts: RuntimeArtifact[];
  meta?: Record<string, unknown>;
  routedModel?: string;
}

export interface RuntimeChatOptions {
  baseUrl: string;
  secretKey?: string;
  defaultCredential?: string;
  appId?: string;
  route: RuntimeRoute;
  prompt: string;
  systemInstruction?: string;
  imageBase64?: string;
  schema?: unknown;
  timeoutMs?: number;
  temperature?: number;
  maxTokens?: number;
  fetchImpl: ProviderFetch;
  sleep?: (ms: number) => Promise<void>;
}

const NETWORK_FAILURE = /failed to fetch|load failed|networkerror|econnrefused|fetch failed|network request failed/i;

export function imageDataUrl(image: string): string {
  return image.startsWith("data:") ? image : `data:image/png;base64,${image}`;
}

function urlOf(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (isObject(value) && typeof value.url === "string") return value.url;
  return undefined;
}

function artifactFrom(kind: RuntimeArtifact["kind"], url: string, item: Record<string, unknown>): RuntimeArtifact {
  const artifact: RuntimeArtifact = { kind, url };
  if (typeof item.mime === "string") artifact.mime = item.mime;
  if (typeof item.id === "string") artifact.id = item.id;
  if (typeof item.expires_at === "string") artifact.expiresAt = item.expires_at;
  return artifact;
}

function readChatAnswer(json: unknown): RuntimeChatAnswer {
  const root = isObject(json) ? json : {};
  const choice = Array.isArray(root.choices) && isObject(root.choices[0]) ? root.choices[0] : {};
  const content = isObject(choice.message) ? choice.message.content : undefined;
  let text = "";
  const artifacts: RuntimeArtifact[] = [];
  if (typeof content === "string") text = content;
  else if (Array.isArray(content)) {
    for (const item of content) {
      if (!isObject(item)) continue;
      const type = item.type;
      if (type === "text") {
        if (typeof item.text === "string") text += item.text;
        continue;
      }
      if (type === "image_url" || type === "output_image") {
        const url = urlOf(item.image_url) ?? urlOf(item.url);
        if (url) artifacts.push(artifactFrom("image", url, item));
      } else if (type === "audio" || type === "output_audio" || type === "audio_url") {
        const url = urlOf(item.audio_url) ?? urlOf(item.audio) ?? urlOf(item.url);
        if (url) artifacts.push(artifactFrom("audio", url, item));
      } else if (type === "video" || type === "video_url") {
        const url = urlOf(item.video_url) ?? urlOf(item.video) ?? urlOf(item.url);
        if (url) artifacts.push(artifactFrom("video", url, item));
      } else if (typeof item.url === "string") {
        artifacts.push(artifactFrom("file", item.url, item));
      }
    }
  }
  const answer: RuntimeChatAnswer = { text, artifacts };
  if (isObject(root.corvanthe)) {
    answer.meta = root.corvanthe;
    const extra = Array.isArray(root.corvanthe.artifacts) ? root.corvanthe.artifacts : [];
    for (const item of extra) {
      if (!isObject(item) || typeof item.url !== "string") continue;
      if (artifacts.some((a) => a.url === item.url)) continue;
      const kind = item.kind === "image" || item.kind === "audio" || item.kind === "video" ? item.kind : "file";
      artifacts.push(artifactFrom(kind, item.url, item));
    }
  }
  if (typeof root.model === "string") answer.routedModel = root.model;
  return answer;
}

export async function runtimeChat(options: RuntimeChatOptions): Promise<RuntimeChatAnswer> {
  const fetchImpl = options.fetchImpl;
  const sleep = options.sleep ?? sleepOn(browserTimers);
  const hasSchema = options.schema !== undefined && options.schema !== null;
  const headers = runtimeHeaders({
    secretKey: options.secretKey,
    defaultCredential: options.defaultCredential,
    app: options.appId,
    mode: options.route.modeHeader,
  });
  const messages: unknown[] = [];
  if (options.systemInstruction) messages.push({ role: "system", content: options.systemInstruction });
  const parts: unknown[] = [
    { type: "text", text: withSchemaInstruction(options.prompt, hasSchema ? options.schema : undefined) },
  ];
  if (options.imageBase64) parts.push({ type: "image_url", image_url: { url: imageDataUrl(options.imageBase64) } });
  messages.push({ role: "user", content: parts });
  const body = JSON.stringify({
    model: options.route.model,
    messages,
    stream: false,
    temperature: options.temperature ?? 0.7,
    max_tokens: options.maxTokens ?? (hasSchema ? 16384 : 2048),
  });
  const url = `${normalizeRuntimeBaseUrl(options.baseUrl)}/chat/completions`;
  for (let retry = 0; ; retry++) {
    let response: Response;
    try {
      response = await requestWithDeadline(
        fetchImpl,
        url,
        { method: "POST", headers, body },
        options.timeoutMs ?? CHAT_TIMEOUT_MS,
      );
    } catch (error) {
      if (error instanceof Error && error.name === "AbortError") throw transportError("engine_timeout");
      if (error instanceof Error && (error.name === "TypeError" || NETWORK_FAILURE.test(error.message)))
        throw transportError("unreachable");
      throw error;
    }
    const text = await response.text();
    if (response.ok) {
      let json: unknown;
      try {
        json = JSON.parse(text);
      } catch {
        json = undefined;
      }
      return readChatAnswer(json);
    }
    const info = describeRuntimeError(response.status, text);
    if (info.code === "rate_limited" && retry < RATE_LIMIT_WAITS_MS.length) {
      await sleep(RATE_LIMIT_WAITS_MS[retry]);
      continue;
    }
    throw new CorvantheRuntimeError(info);
  }
}

export function runtimeReplyText(answer: RuntimeChatAnswer): string {
  if (answer.artifacts.length === 0) return answer.text;
  const block = ["[Corvanthe artifacts]", ...answer.artifacts.map((a) => `${a.kind}: ${a.url}`)].join("\n");
  return answer.text.trim() ? `${answer.text}\n\n${block}` : block;
}
