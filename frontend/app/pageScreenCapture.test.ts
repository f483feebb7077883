// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { pageScreenCapture } from "./pageScreenCapture";

// jsdom has no media playback, capture picker or canvas drawing: each test stands them in.
function fakeMedia(width?: number, height?: number) {
  const track = new EventTarget() as EventTarget & Record<string, unknown>;
  Object.assign(track, { label: "Inbox - Mail", getSettings: () => ({ width, height }), stop: vi.fn() });
  return { getVideoTracks: () => [track], getTracks: () => [track], track } as unknown as MediaStream & {
    track: typeof track;
  };
}

function installPicker(media: MediaStream) {
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: { getDisplayMedia: async () => media },
  });
}

function stagePlayback(frame: { width: number; height: number } | "never") {
  const videos: HTMLVideoElement[] = [];
  const create = document.createElement.bind(document);
  vi.spyOn(document, "createElement").mockImplementation(((tag: string) => {
    const element = create(tag);
    if (tag === "video") {
      const video = element as HTMLVideoElement;
      videos.push(video);
      document.body.append(video);
      Object.defineProperty(video, "srcObject", { writable: true, value: null });
      video.play = async () => {
        if (frame === "never") return;
        Object.defineProperty(video, "videoWidth", { value: frame.width });
        Object.defineProperty(video, "videoHeight", { value: frame.height });
        video.dispatchEvent(new Event("loadeddata"));
      };
      video.pause = () => {};
    }
    if (tag === "canvas") {
      const canvas = element as HTMLCanvasElement;
      canvas.getContext = (() => ({ drawImage: () => {} })) as never;
      canvas.toDataURL = () => `data:image/png;base64,${canvas.width}x${canvas.height}`;
    }
    return element;
  }) as typeof document.createElement);
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
  return videos;
}

const timers = {
  setTimeout: (cb: () => void, ms: number) => setTimeout(cb, ms),
  clearTimeout: (h: unknown) => clearTimeout(h as never),
};

describe("the page's screen capture", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("names a picked stream by its track, ends with it and stops every track", async () => {
    const media = fakeMedia(640, 480);
    installPicker(media);
    const stream = await pageScreenCapture(timers).pick();
    expect([stream.label, stream.width, stream.height]).toEqual(["Inbox - Mail", 640, 480]);
    const ended = vi.fn();
    stream.onEnded(ended);
    media.track.dispatchEvent(new Event("ended"));
    stream.stop();
    expect(ended).toHaveBeenCalledOnce();
    expect(media.track.stop).toHaveBeenCalledOnce();
  });

  it.each([
    ["a frame at its natural size", { width: 320, height: 200 }, "data:image/png;base64,320x200"],
    ["none for a zero-sized video", { width: 0, height: 0 }, null],
  ] as const)("grabs %s and releases the video", async (_name, frame, expected) => {
    installPicker(fakeMedia());
    const videos = stagePlayback(frame);
    const capture = pageScreenCapture(timers);
    expect(await capture.grabFramePng(await capture.pick())).toBe(expected);
    expect(videos).toHaveLength(1);
    expect(videos[0].srcObject).toBeNull();
    expect(videos[0].isConnected).toBe(false);
  });

  it("gives none when no frame ever arrives", async () => {
    vi.useFakeTimers();
    installPicker(fakeMedia());
    const videos = stagePlayback("never");
    const capture = pageScreenCapture(timers);
    const grabbed = capture.grabFramePng(await capture.pick());
    await vi.advanceTimersByTimeAsync(5000);
    expect(await grabbed).toBeNull();
    expect(videos[0].isConnected).toBe(false);
  });

  it("refuses without a picker, and grabs nothing from a stream it did not make", async () => {
    Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: undefined });
    const capture = pageScreenCapture(timers);
    await expect(capture.pick()).rejects.toThrow("This window offers no screen capture picker.");
    const foreign = { label: "", onEnded: () => {}, stop: () => {} };
    expect(await capture.grabFramePng(foreign)).toBeNull();
  });
});
