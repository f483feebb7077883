// The page's notification permission as the notifications section asks it: a webview without
// the notification interface answers "unsupported" and is never asked.

import type { NotificationPermissionPort, NotificationPermissionState } from "./NotificationAlertsSection";

export interface NotificationInterface {
  readonly permission: string;
  requestPermission(): Promise<string>;
}

const KNOWN = new Set<NotificationPermissionState>(["default", "granted", "denied"]);

export function pageNotificationPermission(
  api: () => NotificationInterface | undefined = () =>
    typeof Notification === "undefined" ? undefined : (Notification as unknown as NotificationInterface),
): NotificationPermissionPort {
  return {
    state: () => {
      const permission = api()?.permission;
      return KNOWN.has(permission as NotificationPermissionState)
        ? (permission as NotificationPermissionState)
        : "unsupported";
    },
    request: async () => api()?.requestPermission(),
  };
}
