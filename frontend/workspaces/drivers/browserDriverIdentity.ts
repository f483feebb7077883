// What the environment service and the registry know of the browser driver before it is loaded:
// its id and the actions it takes.

export const BROWSER_DRIVER_ID = "cdp-browser";
export const BROWSER_SUPPORTED_ACTIONS: ReadonlySet<string> = new Set([
  "click",
  "type",
  "keys",
  "scroll",
  "navigate",
  "wait",
  "wait_for",
  "focus",
]);
