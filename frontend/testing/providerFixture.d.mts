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

export interface ProviderFixture {
  port: number;
  origin: string;
  url(path?: string): string;
  requests: RecordedRequest[];
  script(route: string, ...replies: FixtureReply[]): void;
  requestsTo(route: string): RecordedRequest[];
  reset(): void;
  close(): Promise<void>;
}

export const FIXTURE_REPLY_TEXT: string;
export function startProviderFixture(options?: { cors?: boolean }): Promise<ProviderFixture>;
