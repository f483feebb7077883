// Native window ids are "native_" + the window handle.

/** The handle in a native window id; null for any other id or a handle that is not positive. */
export function nativeHandleOf(windowId: string): number | null {
  const match = /^native_(\d+)$/.exec(windowId);
  return match && Number(match[1]) > 0 ? Number(match[1]) : null;
}
