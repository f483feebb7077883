// The page's local storage, or none: absent outside a page, and a browser may refuse access.

export function pageStorage(): Storage | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
}
