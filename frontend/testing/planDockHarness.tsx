// The plan dock over a fake engine for view tests: it re-renders with every engine state, as the
// frame does.

import { useEffect, useState } from "react";
import { browserTimers } from "../common/clock";
import type { WorkflowEngineState } from "../plan/run";
import type { DesktopWindowSource } from "../desktop/views/windowListModel";
import type { MissionViewServices } from "../missions/views/define/missionViewServices";
import { PlanDock } from "../missions/views/define/planDock/PlanDock";
import { MemoryStorage } from "./fakeNative";
import type { FakeEngine } from "./fakeWorkflowEngine";

export function PlanDockHarness({
  fake,
  missions,
  desktop,
  now = 1_700_000_000_000,
}: {
  fake: FakeEngine;
  missions?: MissionViewServices;
  desktop?: DesktopWindowSource;
  now?: number;
}) {
  const [state, setState] = useState<WorkflowEngineState>(() => fake.engine.getState());
  useEffect(() => fake.engine.subscribe(setState), [fake]);
  return (
    <PlanDock
      engine={fake.engine}
      engineState={state}
      dockRight={false}
      autoApprove={false}
      onAutoApprove={() => {}}
      onToggleDock={() => {}}
      missions={missions}
      desktop={desktop}
      storage={() => new MemoryStorage()}
      timers={browserTimers}
      now={() => now}
    />
  );
}
