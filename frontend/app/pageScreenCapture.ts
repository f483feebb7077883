// The page's screen capture for the desktop automation service: the browser's capture picker, and
// one frame of a stream drawn on a canvas.

import type { TimerApi } from "../common/clock";
import type { CaptureStream, ScreenCaptureAccess } from "../desktop/windowRegistry";

/** A stream that never delivers a frame gives none rather than holding its caller. */
const FIRST_FRAME_DEADLINE_MS = 5000;

class PageCaptureStream implements CaptureStream {
  constructor(readonly media: MediaStream) {}

  private get track(): MediaStreamTrack | undefined {
    return this.media.getVideoTracks()[0];
  }

  get label(): string {
    return this.track?.label ?? "";
  }

  get width(): number | undefined {
    return this.track?.getSettings().width;
  }

  get height(): number | undefined {
    return this.track?.getSettings().height;
  }

  onEnded(listener: () => void): void {
    this.track?.addEventListener("ended", listener, { once: true });
  }

  stop(): void {
    for (const track of this.media.getTracks()) track.stop();
  }
}

export function pageScreenCapture(timers: TimerApi): ScreenCaptureAccess {
  return {
    async pick() {
      const devices = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
      if (!devices?.getDisplayMedia)
        throw Object.assign(new Error("This window offers no screen capture picker."), { name: "NotSupportedError" });
      return new PageCaptureStream(await devices.getDisplayMedia({ video: true, audio: false }));
    },
    grabFramePng: async (stream) =>
      stream instanceof PageCaptureStream && typeof document !== "undefined" ? grabFrame(stream.media, timers) : null,
  };
}

/** The first frame at its natural size as a PNG data URL; null for a zero-sized video or any error. */
async function grabFrame(media: MediaStream, timers: TimerApi): Promise<string | null> {
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  video.srcObject = media;
  let deadline: unknown;
  try {
    await new Promise<void>((resolve, reject) => {
      video.addEventListener("loadeddata", () => resolve(), { once: true });
      video.addEventListener("error", () => reject(new Error("the capture video failed")), { once: true });
      deadline = timers.setTimeout(() => reject(new Error("no frame arrived")), FIRST_FRAME_DEADLINE_MS);
      video.play().catch(reject);
    });
    await new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
    const { videoWidth: width, videoHeight: height } = video;
    if (!width || !height) return null;
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.drawImage(video, 0, 0, width, height);
    return canvas.toDataURL("image/png");
  } catch {
    return null;
  } finally {
    timers.clearTimeout(deadline);
    video.pause();
    video.srcObject = null;
    video.remove();
  }
}
