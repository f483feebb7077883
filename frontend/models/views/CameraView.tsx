import { useEffect, useRef, useState } from "react";
import { QC, cameraFailureLine } from "./quickConnectTexts";

export interface CameraViewProps {
  getStream: () => Promise<MediaStream>;
  decode: (video: HTMLVideoElement) => Promise<string | null>;
  /** Offered each new decoded text; answers true when it parsed, which closes the view. */
  onText: (text: string) => boolean;
  onClose: () => void;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
}

const FRAME_MS = 300;

/** The rear camera, read every 300 ms; closing or unmounting stops every track. */
export function CameraView({ getStream, decode, onText, onClose, setInterval, clearInterval }: CameraViewProps) {
  const video = useRef<HTMLVideoElement>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let stream: MediaStream | null = null;
    let stopped = false;
    let timer: unknown = null;
    let last = "";
    let reading = false;
    const stop = () => {
      stopped = true;
      if (timer !== null) clearInterval(timer);
      stream?.getTracks().forEach((track) => track.stop());
    };
    getStream().then(
      (opened) => {
        stream = opened;
        if (stopped) return stop();
        if (video.current) {
          video.current.srcObject = opened;
          void video.current.play?.()?.catch(() => undefined);
        }
        timer = setInterval(() => {
          if (reading || !video.current) return;
          reading = true;
          decode(video.current)
            .then((text) => {
              if (!text || text === last || stopped) return;
              last = text;
              if (onText(text)) onClose();
            })
            .catch(() => undefined)
            .finally(() => {
              reading = false;
            });
        }, FRAME_MS);
      },
      (error: unknown) => {
        if (!stopped) setFailure(cameraFailureLine(error));
      },
    );
    return stop;
  }, [getStream, decode, onText, onClose, setInterval, clearInterval]);
  return (
    <div id="qc-camera" className="rounded border border-zinc-700 p-2">
      {failure ? (
        <p className="text-xs text-red-400">{failure}</p>
      ) : (
        <>
          <video ref={video} muted playsInline className="max-h-60 w-full rounded bg-black" />
          <p className="mt-1 text-xs text-zinc-400">{QC.cameraHint}</p>
        </>
      )}
      <button type="button" className="mt-2 rounded border border-zinc-700 px-2 py-1 text-xs" onClick={onClose}>
        Close camera
      </button>
    </div>
  );
}
