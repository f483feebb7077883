import { useService } from "../../ui/useService";
import type { UpdateCheckerService, UpdateCheckerState } from "../updateCheckerService";

export type UpdateChecker = Pick<
  UpdateCheckerService,
  | "getState"
  | "subscribe"
  | "checkForUpdates"
  | "acknowledge"
  | "defer"
  | "skipThisBuild"
  | "openInstallerDownload"
  | "downloadAndInstall"
  | "isDeferred"
  | "isSkipped"
  | "makerHost"
  | "publishedText"
>;

export function useUpdateState(checker: UpdateChecker): UpdateCheckerState {
  return useService(checker.subscribe, () => checker.getState());
}
