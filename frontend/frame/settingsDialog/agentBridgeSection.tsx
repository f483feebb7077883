// The Agent Bridge tab as a settings section. The tab works on the live settings through the bridge
// host, not on the dialog's working copy, so it takes what it needs here instead of the draft.

import type { ComponentType } from "react";
import { AgentBridgeSettings, type AgentBridgeSettingsProps } from "../../bridge/views/AgentBridgeSettings";
import type { SettingsSectionProps } from "./sectionProps";

export function agentBridgeSection(props: AgentBridgeSettingsProps): ComponentType<SettingsSectionProps> {
  return function AgentBridgeSection() {
    return <AgentBridgeSettings {...props} />;
  };
}
