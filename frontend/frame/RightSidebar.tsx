import { ChevronLeft, ChevronRight, Maximize2, Minimize2 } from "lucide-react";
import type { TimerApi } from "../common/clock";
import type { LocalModelCheck } from "../models/modelCatalogue";
import { DefineTab } from "../missions/views/define/DefineTab";
import type { DefineGoalSeam } from "../missions/views/define/defineGoalSeam";
import { type FrameLayout, type FrameLayoutSnapshot, rightSidebarWidth } from "./frameLayout";
import { FRAME_TABS, type TabId, unreadTitle } from "./frameModel";
import type { FrameServices } from "./frameServices";
import { ModelRoutingPicker } from "./ModelRoutingPicker";
import { EmptyState } from "../ui/EmptyState";
import { RegionBoundary } from "../ui/RegionBoundary";
import { useGuidanceContext } from "../onboarding/views/guidanceContext";
import type { WorkflowEngineState } from "../plan/run";
import { LazyInsightsView, LazyMacrosView, LazyMissionPanelsTab } from "./lazyRegions";
import type { MissionPanelTab, MissionPanelsTabProps } from "../missions/views/MissionPanelsTab";

export interface RightSidebarProps {
  engine?: FrameServices["engine"];
  engineState: WorkflowEngineState | null;
  missions?: FrameServices["missions"];
  macros?: FrameServices["macros"];
  insights?: FrameServices["insights"];
  live?: FrameServices["live"];
  now: () => number;
  layout: FrameLayout;
  snapshot: FrameLayoutSnapshot;
  settings: FrameServices["settings"];
  runtime: FrameServices["runtimeStatus"];
  hasWebGpu: () => boolean;
  localModelUnavailable: LocalModelCheck;
  timers: TimerApi;
  unread: number;
  /** Where the history's load puts a goal into the Define view. */
  goalSeam?: DefineGoalSeam;
  /** The Schedule, History and Skills panels' services, with the library and the history callbacks. */
  missionPanels?: Omit<MissionPanelsTabProps, "tab" | "engineState" | "showSchedule">;
}

/** The one panel the sidebar's tabs show; a tip beside a tab keeps it clear. */
const SIDEBAR_PANEL_ID = "right-sidebar-panel";
const MISSION_PANEL_TABS: ReadonlySet<TabId> = new Set<MissionPanelTab>(["schedule", "history", "skills"]);

const EMPTY_TAB_TEXT: Record<Exclude<TabId, "define">, string> = {
  schedule: "No schedules",
  history: "No missions in the history",
  macros: "No macros recorded",
  skills: "No skills saved",
  insights: "No alerts",
};

export function RightSidebar(props: RightSidebarProps) {
  const { layout, snapshot, settings, runtime, hasWebGpu, localModelUnavailable, timers, unread } = props;
  const { activeTab, rightCollapsed: collapsed, rightWide: wide } = snapshot;
  useGuidanceContext("right-sidebar-schedule", !collapsed && activeTab === "schedule");
  useGuidanceContext("right-sidebar-macros", !collapsed && activeTab === "macros");
  return (
    <aside className="flex shrink-0 flex-col border-l border-zinc-800" style={{ width: rightSidebarWidth(snapshot) }}>
      <div className="flex h-9 items-center justify-between px-2 text-xs text-zinc-400">
        <button type="button" onClick={() => layout.toggleRight()} title="Sidebar">
          {collapsed ? <ChevronLeft size={14} /> : <ChevronRight size={14} />}
        </button>
        {!collapsed && (
          <button type="button" onClick={() => layout.toggleWide()} title={wide ? "Narrow" : "Wide"}>
            {wide ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
          </button>
        )}
      </div>
      {!collapsed && (
        <>
          <RegionBoundary region="modelRouting">
            <ModelRoutingPicker
              settings={settings}
              runtime={runtime}
              hasWebGpu={hasWebGpu}
              localModelUnavailable={localModelUnavailable}
              onOpenSettings={() => layout.open({ kind: "settings", tab: "models" })}
            />
          </RegionBoundary>
          <nav className="flex border-b border-zinc-800" role="tablist">
            {FRAME_TABS.map((tab) => (
              <button
                key={tab.id}
                type="button"
                role="tab"
                data-tab={tab.id}
                data-onboarding={tab.id === "history" ? "history-tab" : undefined}
                aria-selected={activeTab === tab.id}
                aria-controls={SIDEBAR_PANEL_ID}
                className={`relative flex-1 px-1 py-2 text-xs ${activeTab === tab.id ? "border-b-2 border-teal-500 text-zinc-100" : "text-zinc-500 hover:text-zinc-300"}`}
                onClick={() => layout.selectTab(tab.id)}
              >
                {tab.label}
                {tab.id === "insights" && unread > 0 && (
                  <span
                    title={unreadTitle(unread)}
                    className="absolute right-1 top-1 h-1.5 w-1.5 rounded-full bg-red-500"
                  />
                )}
              </button>
            ))}
          </nav>
          <div id={SIDEBAR_PANEL_ID} role="tabpanel" className="min-h-0 flex-1 overflow-y-auto">
            <RegionBoundary key={activeTab} region={`tab.${activeTab}`}>
              {activeTab === "define" ? (
                <DefineTab
                  timers={timers}
                  now={props.now}
                  engine={props.engine}
                  engineState={props.engineState}
                  missions={props.missions}
                  onOpenSkills={() => layout.goToTab("skills")}
                  goalSeam={props.goalSeam}
                  layout={layout}
                  defineMode={snapshot.defineMode}
                  live={props.live}
                />
              ) : MISSION_PANEL_TABS.has(activeTab) && props.missionPanels ? (
                <LazyMissionPanelsTab
                  {...props.missionPanels}
                  tab={activeTab as MissionPanelTab}
                  engineState={props.engineState}
                  showSchedule={() => layout.goToTab("schedule")}
                />
              ) : activeTab === "macros" && props.macros ? (
                <div data-onboarding="macros-panel">
                  <LazyMacrosView
                    services={props.macros}
                    timers={timers}
                    onOpenModal={() => layout.open({ kind: "macros" })}
                  />
                </div>
              ) : activeTab === "insights" && props.insights ? (
                <LazyInsightsView services={props.insights} />
              ) : (
                <EmptyState text={EMPTY_TAB_TEXT[activeTab]} className="m-3" />
              )}
            </RegionBoundary>
          </div>
        </>
      )}
    </aside>
  );
}
