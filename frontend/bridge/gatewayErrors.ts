// The gateway's errors and the JSON-RPC answers it sends back: a text code an agent can read in
// the error's data, and the number JSON-RPC gives that code.

import { errorText } from "../common/errorText";

export type JsonObject = Record<string, unknown>;

export class AgentGatewayError extends Error {
  constructor(
    readonly code: string,
    message: string,
    readonly data?: JsonObject,
  ) {
    super(message);
    this.name = "AgentGatewayError";
  }
}

const RPC_NUMBERS: Record<string, number> = {
  parse_error: -32700,
  invalid_request: -32600,
  method_not_found: -32601,
  invalid_params: -32602,
  internal_error: -32603,
};

export function rpcNumber(code: string): number {
  return RPC_NUMBERS[code] ?? -32000;
}

export type RpcId = string | number | null;

/** The request's id when it is a text or a number, else null. */
export function rpcIdOf(request: unknown): RpcId {
  const id = typeof request === "object" && request !== null ? (request as JsonObject).id : undefined;
  return typeof id === "string" || (typeof id === "number" && Number.isFinite(id)) ? id : null;
}

export function successAnswer(id: RpcId, result: unknown): JsonObject {
  return { jsonrpc: "2.0", id, result };
}

export function errorAnswer(id: RpcId, error: AgentGatewayError): JsonObject {
  return {
    jsonrpc: "2.0",
    id,
    error: { code: rpcNumber(error.code), message: error.message, data: { code: error.code, ...(error.data ?? {}) } },
  };
}

/** Any failure as a gateway error: its own, else an internal error with the message. */
export function asGatewayError(caught: unknown): AgentGatewayError {
  if (caught instanceof AgentGatewayError) return caught;
  return new AgentGatewayError("internal_error", errorText(caught));
}
