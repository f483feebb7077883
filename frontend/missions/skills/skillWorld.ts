// What distillation reads from the desktop world model: where a window lives, its program, the
// program's learned readiness wait and the elements recorded there. Any of it may be missing.

import type { WorldAnchor } from "../../worldModel/desktopWorldModelService";
import type { UiElementMemory, WorldEntity, WorldLocation } from "../../worldModel/worldState";

export interface SkillWorldModel {
  findLocationByLastNativeWindowId(id: string): WorldLocation | undefined;
  getAnchorForNativeWindowId(id: string): WorldAnchor;
  getEntitiesForLocation(locationId: string): { program?: WorldEntity };
  getReadinessWaitMs(programId: string): number;
  locationElements(locationId: string): readonly UiElementMemory[];
}
