// The panel's chunk entry: loaded on demand when Tailor opens.

export { TailorPanelView as TailorPanel } from "./TailorPanelView";
export type { TailorPanelProps } from "./TailorPanelView";
export { receiptToast } from "../import/receiptToast";
