// The page's side of a product tour: speech recognition through the dictation seam, and the
// shared screen played into a hidden muted video whose current frame is grabbed as a PNG.

import type { TourShare, TourSpeech, TourSpeechHandlers } from "../tailor/tour/tourTypes";
import type { RecognitionFactory, RecognitionLike } from "../ui/dictation";

const SHARE_MAX_WIDTH = 1024;

interface RecognitionResultLike extends ArrayLike<{ transcript: string }> {
  isFinal?: boolean;
}

interface TourRecognition extends RecognitionLike {
  maxAlternatives?: number;
}

const pageLanguage = () => (typeof navigator !== "undefined" && navigator.language) || "en-US";

/** Continuous recognition with interim results and one alternative, in the page's language. */
export function pageTourSpeech(factory: RecognitionFactory, language: () => string = pageLanguage): TourSpeech {
  let supported: boolean | undefined;
  return {
    // Making a recognizer starts nothing; the answer holds for the page's life.
    supported: () => (supported ??= factory() !== null),
    create(handlers: TourSpeechHandlers) {
      const session = factory() as TourRecognition | null;
      if (!session) return null;
      session.continuous = true;
      session.interimResults = true;
      session.maxAlternatives = 1;
      session.lang = language() || "en-US";
      session.onresult = (event) => {
        const { resultIndex } = event as { resultIndex?: number };
        let interim = "";
        const results = event.results as ArrayLike<RecognitionResultLike>;
        for (let index = resultIndex ?? 0; index < results.length; index++) {
          const result = results[index];
          const transcript = result?.[0]?.transcript ?? "";
          if (result?.isFinal) handlers.onFinal(transcript);
          else interim += transcript;
        }
        handlers.onInterim(interim);
      };
      session.onerror = (event) => handlers.onError(event.error, event.message);
      session.onend = () => handlers.onEnd();
      return { start: () => session.start(), stop: () => session.stop() };
    },
  };
}

/**
 * Asks for the screen (video only) and plays it in a hidden muted video. Called straight from the
 * user's click, so nothing is awaited before the browser's picker.
 */
export async function pageTourShare(): Promise<TourShare> {
  const devices = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
  if (!devices?.getDisplayMedia) throw new Error("This window offers no screen capture picker.");
  const media = await devices.getDisplayMedia({ video: true, audio: false });
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  video.setAttribute("aria-hidden", "true");
  // Off screen rather than display:none, which some engines stop decoding.
  Object.assign(video.style, { position: "fixed", left: "-10000px", top: "0", width: "1px", height: "1px" });
  video.srcObject = media;
  document.body.append(video);
  await video.play().catch(() => undefined);
  return {
    async grab() {
      const { videoWidth: width, videoHeight: height } = video;
      if (!width || !height) return null;
      const scale = Math.min(1, SHARE_MAX_WIDTH / width);
      const canvas = document.createElement("canvas");
      canvas.width = Math.max(1, Math.round(width * scale));
      canvas.height = Math.max(1, Math.round(height * scale));
      const context = canvas.getContext("2d");
      if (!context) return null;
      try {
        context.drawImage(video, 0, 0, canvas.width, canvas.height);
        return canvas.toDataURL("image/png").replace(/^data:[^,]*,/, "") || null;
      } catch {
        return null;
      }
    },
    stop() {
      for (const track of media.getTracks()) track.stop();
      video.pause();
      video.srcObject = null;
      video.remove();
    },
  };
}
