// The notification centre, which shows through the system's notifications while the page is hidden.

import { browserTimers, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import { NotificationCenterService, type OsNotifier } from "../../log/notificationCenterService";

const browserOsNotifier: OsNotifier = {
  pageHidden: () => typeof document !== "undefined" && document.visibilityState !== "visible",
  permitted: () => typeof Notification !== "undefined" && Notification.permission === "granted",
  show: (title, body) => {
    new Notification(title, body === undefined ? undefined : { body });
  },
};

export function composeNotifications() {
  const notificationCenterService = new NotificationCenterService({
    storage: pageStorage,
    timers: browserTimers,
    now: systemClock.now,
    os: browserOsNotifier,
  });
  return { notificationCenterService };
}
