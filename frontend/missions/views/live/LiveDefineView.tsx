import { useCallback, useEffect, useState } from "react";
import type { TimerApi } from "../../../common/clock";
import { useService } from "../../../ui/useService";
import type { DefineLayout } from "../define/defineLayout";
import type { LivePanelServices } from "./livePanelServices";
import { LiveModePanel, type LiveStartRequest } from "./LiveModePanel";

export interface LiveDefineViewProps {
  layout: DefineLayout;
  services: LivePanelServices;
  timers: TimerApi;
  now: () => number;
}

/** The Live Mode panel in the Define tab; a window the frame asks for is taken once. */
export function LiveDefineView({ layout, services, timers, now }: LiveDefineViewProps) {
  const asked = useService(
    layout.subscribe,
    useCallback(() => layout.getSnapshot().liveStartWindowId, [layout]),
  );
  const [request, setRequest] = useState<LiveStartRequest | null>(null);
  useEffect(() => {
    if (asked === null) return;
    const windowId = layout.takeLiveStartWindowId();
    if (windowId) setRequest((last) => ({ windowId, serial: (last?.serial ?? 0) + 1 }));
  }, [asked, layout]);
  return <LiveModePanel services={services} timers={timers} now={now} startRequest={request} />;
}
