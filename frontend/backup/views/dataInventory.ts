// The inventory the "Your data" rows show, shared with the restore sections so a restore
// refreshes the rows it changed. Reads and clears go through the ports the composition hands in.

import { ListenerSet } from "../../common/listenerSet";
import type { InventoryRow } from "../dataRegistry";

export interface DataInventoryPorts {
  summarize(): Promise<InventoryRow[]>;
  readJson(id: string): Promise<string | null>;
  clear(id: string): Promise<boolean>;
}

export class DataInventory {
  private rows: readonly InventoryRow[] = [];
  private readonly listeners = new ListenerSet();
  /** Counts refreshes so a slow answer never overwrites a newer one. */
  private generation = 0;

  constructor(private readonly ports: DataInventoryPorts) {}

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  getSnapshot = (): readonly InventoryRow[] => this.rows;

  async refresh(): Promise<void> {
    const generation = ++this.generation;
    try {
      const rows = await this.ports.summarize();
      if (generation !== this.generation) return;
      this.rows = rows;
    } catch {
      // The rows stay as last read; the inventory is a view of data, never its keeper.
      return;
    }
    this.listeners.notify();
  }

  readJson(id: string): Promise<string | null> {
    return this.ports.readJson(id).catch(() => null);
  }

  /** Clears a category and refreshes the rows; false when the clear failed. */
  async clear(id: string): Promise<boolean> {
    const cleared = await this.ports.clear(id).catch(() => false);
    await this.refresh();
    return cleared;
  }
}
