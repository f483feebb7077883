import { useEffect } from "react";
import type { RuntimeStatusSnapshot, RuntimeStatusStore } from "../runtime/statusStore";
import { useService } from "../../ui/useService";

export type RuntimeStatusSource = Pick<RuntimeStatusStore, "getSnapshot" | "subscribe" | "refresh">;

/** The runtime's status, refreshed whenever the address or the secret changes. */
export function useRuntimeStatus(baseUrl: string, secret: string, store: RuntimeStatusSource): RuntimeStatusSnapshot {
  useEffect(() => {
    void store.refresh(baseUrl, secret).catch(() => undefined);
  }, [baseUrl, secret, store]);
  return useService(store.subscribe, store.getSnapshot);
}
