// The Agent Bridge tab as a settings section. The tab works on the live settings through the bridge
// host, not on the dialog's working copy, so it takes what it needs here instead of the draft. Its
// view loads with the tab's first showing.

import type { AgentBridgeSettingsProps } from "../../bridge/views/AgentBridgeSettings";
import { lazySection } from "./lazySection";
import type { SettingsSection } from "./settingsTabs";

export function agentBridgeSection(props: AgentBridgeSettingsProps): SettingsSection {
  return lazySection(0, "Loading the agent bridge settings", () =>
    import("../../bridge/views/AgentBridgeSettings").then(({ AgentBridgeSettings }) => {
      return function AgentBridgeSection() {
        return <AgentBridgeSettings {...props} />;
      };
    }),
  );
}
