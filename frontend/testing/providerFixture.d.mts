export interface FixtureReply {
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  delayMs?: number;
  drop?: boolean;
}

export interface RecordedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  json: any;
}

/** A model reply chosen by the request's prompt text: a text in the route's shape, or a whole reply. */
export interface PromptRule {
  match: RegExp;
  reply: string | FixtureReply;
  /** How many requests the rule answers (default 1). */
  times?: number;
}

export interface ProviderFixture {
  port: number;
  origin: string;
  url(path?: string): string;
  requests: RecordedRequest[];
  script(route: string, ...replies: FixtureReply[]): void;
  rules(...rules: PromptRule[]): void;
  requestsTo(route: string): RecordedRequest[];
  reset(): void;
  close(): Promise<void>;
}

export const FIXTURE_REPLY_TEXT: string;
export function startProviderFixture(options?: { cors?: boolean; keepAlive?: boolean }): Promise<ProviderFixture>;
