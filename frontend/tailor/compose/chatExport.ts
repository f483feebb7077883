// Chat-history exports of the two chat services: which files may be one, and their conversations.

import { exportTime } from "./composeText";

export type ChatSource = "claude" | "chatgpt";

export interface ChatTurn {
  role: "user" | "assistant";
  text: string;
  ts?: number;
  attachments?: string[];
}

export interface ChatConversation {
  id: string;
  title: string;
  source: ChatSource;
  createdAt?: number;
  updatedAt?: number;
  turns: ChatTurn[];
}

export interface ChatExport {
  source: ChatSource;
  conversations: ChatConversation[];
  emptyEntries: number;
}

const HEAD_CHARS = 4000;
const AUTHOR_CHARS = 20_000;

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const text = (value: unknown) => (typeof value === "string" ? value : "");
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export function isChatExportCandidate(name: string, extension: string): boolean {
  const ext = extension.toLowerCase().replace(/^\./, "");
  if (ext === "json" || ext === "conversation" || ext === "conversations") return true;
  const base = (name.split(/[\\/]/).pop() ?? "").toLowerCase();
  return (
    base === "conversations.json" ||
    base === "conversation.json" ||
    base.endsWith(".conversation") ||
    base.endsWith(".conversations") ||
    base.endsWith(".conversation.json")
  );
}

function claudeTurn(message: unknown): ChatTurn | null {
  if (!isObject(message)) return null;
  const role = message.sender === "human" ? "user" : message.sender === "assistant" ? "assistant" : null;
  if (!role) return null;
  const parts = list(message.content)
    .filter((item): item is Json => isObject(item) && item.type === "text" && typeof item.text === "string")
    .map((item) => item.text as string)
    .join("\n\n");
  const own = text(message.text);
  let body = parts.length >= own.length ? parts : own;
  const attachments: string[] = [];
  for (const attachment of list(message.attachments)) {
    if (!isObject(attachment)) continue;
    const name = text(attachment.file_name);
    if (name) attachments.push(name);
    const content = text(attachment.extracted_content);
    if (content.trim()) body += `\n\n[attached: ${name || "file"}]\n${content}`;
  }
  if (!body.trim()) return null;
  const ts = exportTime(message.created_at);
  return { role, text: body, ...(ts !== undefined ? { ts } : {}), ...(attachments.length ? { attachments } : {}) };
}

function parseClaude(item: Json): ChatConversation | null {
  if (!Array.isArray(item.chat_messages)) return null;
  const turns = item.chat_messages.map(claudeTurn).filter((turn): turn is ChatTurn => turn !== null);
  if (turns.length === 0) return null;
  const id = text(item.uuid) || text(item.conversation_id) || `claude_${turns[0].ts ?? 0}`;
  return {
    id,
    title: text(item.name).trim() || "Untitled Claude conversation",
    source: "claude",
    createdAt: exportTime(item.created_at),
    updatedAt: exportTime(item.updated_at),
    turns,
  };
}

function chatgptText(content: Json): string {
  if (content.content_type === "code" || !Array.isArray(content.parts)) return text(content.text);
  return content.parts
    .map((part) => (typeof part === "string" ? part : isObject(part) ? text(part.text) : ""))
    .filter((part) => part.trim() !== "")
    .join("\n\n");
}

function chatgptTurn(node: unknown): ChatTurn | null {
  if (!isObject(node) || !isObject(node.message)) return null;
  const message = node.message;
  const role = isObject(message.author) ? message.author.role : undefined;
  if (role !== "user" && role !== "assistant") return null;
  if (isObject(message.metadata) && message.metadata.is_visually_hidden_from_conversation === true) return null;
  const content = isObject(message.content) ? message.content : {};
  if (content.content_type === "user_editable_context") return null;
  const body = chatgptText(content);
  if (!body.trim()) return null;
  const ts = exportTime(message.create_time);
  return { role, text: body, ...(ts !== undefined ? { ts } : {}) };
}

function parseChatgpt(item: Json): ChatConversation | null {
  if (!isObject(item.mapping)) return null;
  const mapping = item.mapping;
  const chain: unknown[] = [];
  const seen = new Set<string>();
  let id = text(item.current_node);
  while (id && !seen.has(id) && isObject(mapping[id])) {
    seen.add(id);
    chain.push(mapping[id]);
    id = text((mapping[id] as Json).parent);
  }
  chain.reverse();
  const brokenChain = chain.length < 2;
  const nodes = brokenChain ? Object.values(mapping) : chain;
  const turns = nodes.map(chatgptTurn).filter((turn): turn is ChatTurn => turn !== null);
  if (brokenChain) turns.sort((a, b) => (a.ts ?? Infinity) - (b.ts ?? Infinity));
  if (turns.length === 0) return null;
  const createTime = exportTime(item.create_time);
  return {
    id: text(item.conversation_id) || text(item.id) || `chatgpt_${createTime ?? 0}`,
    title: text(item.title).trim() || "Untitled ChatGPT conversation",
    source: "chatgpt",
    createdAt: createTime,
    updatedAt: exportTime(item.update_time),
    turns,
  };
}

const PARSERS: Record<ChatSource, (item: Json) => ChatConversation | null> = {
  claude: parseClaude,
  chatgpt: parseChatgpt,
};

function recognisedSource(raw: string): ChatSource | null {
  const head = raw.slice(0, HEAD_CHARS);
  if (!head.includes("[") && !head.includes("{")) return null;
  if (/"chat_messages"/.test(head) || /"sender"\s*:\s*"(?:human|assistant)"/.test(head)) return "claude";
  if (/"mapping"/.test(head) && /"author"/.test(raw.slice(0, AUTHOR_CHARS))) return "chatgpt";
  return null;
}

export function parseChatExport(raw: string): ChatExport | undefined {
  const source = recognisedSource(raw);
  if (!source) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return undefined;
  }
  const items = Array.isArray(parsed)
    ? parsed
    : isObject(parsed) && Array.isArray(parsed.conversations)
      ? parsed.conversations
      : [parsed];
  const other: ChatSource = source === "claude" ? "chatgpt" : "claude";
  const conversations: ChatConversation[] = [];
  let emptyEntries = 0;
  for (const item of items) {
    const conversation = isObject(item) ? (PARSERS[source](item) ?? PARSERS[other](item)) : null;
    if (conversation) conversations.push(conversation);
    else emptyEntries += 1;
  }
  return conversations.length > 0 ? { source, conversations, emptyEntries } : undefined;
}
