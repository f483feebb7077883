// The Tailor panel's area, after the schedule and the Macros view: the import side with the mission
// candidates, built at start (drops and watched folders arrive without the panel), and the panel's
// one record, built when the panel first opens with the candidate walkthrough over Live Mode and
// the candidate cards' actions.

import { type LazyArea, lazyArea } from "../../common/lazyArea";
import type { MacrosViewServices } from "../../macros/views/macrosViewServices";
import type { TailorFrameServices } from "../../frame/frameServices";
import type { TailorPanelServices } from "../../tailor/views/tailorPanelServices";
import type { LiveArea } from "./live";
import { type TailorImportNeeds, composeTailorImport } from "./tailorImport";

export interface TailorPanelNeeds extends TailorImportNeeds {
  /** Live Mode, built on its first use: a walk drives it. */
  live: LazyArea<LiveArea>;
  /** The Macros view's roads, which a candidate's dry run maps windows through. */
  macrosView: MacrosViewServices;
}

export function composeTailorPanel(needs: TailorPanelNeeds) {
  const tailorImport = composeTailorImport(needs);
  const panel: LazyArea<TailorPanelServices> = lazyArea(async () => {
    const [live, { composeTailorPanelActions }] = await Promise.all([
      needs.live.load(),
      import("./tailorPanelActions"),
    ]);
    return { ...tailorImport.panel, ...composeTailorPanelActions({ ...needs, live, tailorImport }) };
  });
  const frame: TailorFrameServices = {
    orgModel: needs.tailor.orgModelService,
    loadTextExtraction: needs.tailor.loadTextExtraction,
    candidates: tailorImport.candidates,
    panel,
    tour: tailorImport.panel.tour,
  };
  return { ...tailorImport, panelArea: panel, frame };
}

export type TailorPanelArea = ReturnType<typeof composeTailorPanel>;
