// The dock's latest notice: errors and notes stay until the next one, an info notice clears after 4 s.

import type { TimerApi } from "../../../../common/clock";

export const INFO_NOTICE_MS = 4000;

export type NoticeKind = "info" | "error" | "note";

export interface DockNoticeState {
  text: string;
  kind: NoticeKind;
}

export class DockNotice {
  private timer: unknown = null;

  constructor(
    private readonly timers: TimerApi,
    private readonly onChange: (notice: DockNoticeState | null) => void,
  ) {}

  show(text: string, kind: NoticeKind = "info"): void {
    this.cancel();
    this.onChange({ text, kind });
    if (kind === "info") {
      this.timer = this.timers.setTimeout(() => {
        this.timer = null;
        this.onChange(null);
      }, INFO_NOTICE_MS);
    }
  }

  dispose(): void {
    this.cancel();
  }

  private cancel(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
