// A host card's picture: the mirror's live video when the window has one, else a snapshot of the
// window every 2 s while the page is visible, under the hint that says how to get live video, or,
// once a pick showed that no capture source can give it here, under a line that says so.

import { useCallback, useEffect, useRef, useState } from "react";
import type { TimerApi } from "../../common/clock";
import type { CaptureStream } from "../windowRegistry";
import { useService } from "../../ui/useService";
import type { DesktopViewsDesktop } from "./desktopViewsServices";

export const SNAPSHOT_INTERVAL_MS = 2000;
const SNAPSHOT_WIDTH = 640;

export const MIRROR_HINT = "No mirror video — use Mirror under Active Sessions or Capture under Available Windows.";
/** What a card without live video shows where no capture source can give one. */
export const snapshotOnlyLine = (refusal: string) =>
  `${refusal.replace(/\.$/, "")}. This card shows a snapshot of the window every 2 s.`;

const pageVisible = () => typeof document === "undefined" || document.visibilityState !== "hidden";

/** The page's media stream behind a capture stream, where the page made one. */
function mediaOf(stream: CaptureStream | null): MediaStream | null {
  const media = (stream as { media?: unknown } | null)?.media;
  return typeof MediaStream !== "undefined" && media instanceof MediaStream ? media : null;
}

function MirrorVideo({ media }: { media: MediaStream }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    if (video.current) video.current.srcObject = media;
  }, [media]);
  return <video ref={video} className="h-full w-full object-contain" autoPlay muted playsInline />;
}

function WindowSnapshot({ desktop, windowId, timers }: HostCardPictureProps) {
  const refusal = useService(
    useCallback((listener: () => void) => desktop.subscribeToWindows(() => listener()), [desktop]),
    () => desktop.captureUnavailable(),
  );
  const [png, setPng] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    let handle: unknown = null;
    const tick = async () => {
      if (pageVisible()) {
        const frame = await desktop.captureWindowFrameBase64Png(windowId, SNAPSHOT_WIDTH).catch(() => null);
        if (live && frame) setPng(frame);
      }
      if (live) handle = timers.setTimeout(() => void tick(), SNAPSHOT_INTERVAL_MS);
    };
    void tick();
    return () => {
      live = false;
      if (handle !== null) timers.clearTimeout(handle);
    };
  }, [desktop, windowId, timers]);
  return (
    <div className="flex h-full flex-col">
      <p className="px-2 py-1 text-[10px] text-zinc-500" data-picture-hint>
        {refusal ? snapshotOnlyLine(refusal) : MIRROR_HINT}
      </p>
      {png && (
        <img
          className="min-h-0 flex-1 object-contain"
          alt="Window snapshot"
          data-snapshot-for={windowId}
          src={`data:image/png;base64,${png}`}
        />
      )}
    </div>
  );
}

export interface HostCardPictureProps {
  desktop: Pick<
    DesktopViewsDesktop,
    "getStream" | "captureUnavailable" | "subscribeToWindows" | "captureWindowFrameBase64Png"
  >;
  windowId: string;
  timers: TimerApi;
}

export function HostCardPicture(props: HostCardPictureProps) {
  const media = mediaOf(props.desktop.getStream(props.windowId));
  return media ? <MirrorVideo media={media} /> : <WindowSnapshot {...props} />;
}
