// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RecognitionLike } from "../ui/dictation";
import { pageTourShare, pageTourSpeech } from "./pageTourMedia";

/** A recognizer the test speaks through, as the webview's would deliver results. */
class ScriptedRecognition implements RecognitionLike {
  static made: ScriptedRecognition[] = [];
  continuous = false;
  interimResults = false;
  lang = "";
  maxAlternatives = 5;
  onresult: RecognitionLike["onresult"] = null;
  onerror: RecognitionLike["onerror"] = null;
  onend: (() => void) | null = null;
  start = vi.fn();
  stop = vi.fn(() => this.onend?.());
  constructor() {
    ScriptedRecognition.made.push(this);
  }
  deliver(resultIndex: number, results: [string, boolean][]) {
    const list = results.map(([transcript, isFinal]) => Object.assign([{ transcript }], { isFinal }));
    this.onresult?.({ resultIndex, results: list } as never);
  }
}

describe("tour speech over the dictation seam", () => {
  afterEach(() => void (ScriptedRecognition.made = []));

  it("listens continuously with interim results, one alternative and the page's language", () => {
    const speech = pageTourSpeech(
      () => new ScriptedRecognition(),
      () => "de-DE",
    );
    const handlers = { onFinal: vi.fn(), onInterim: vi.fn(), onError: vi.fn(), onEnd: vi.fn() };
    const session = speech.create(handlers);
    session?.start();
    const made = ScriptedRecognition.made.at(-1)!;
    expect(made).toMatchObject({ continuous: true, interimResults: true, maxAlternatives: 1, lang: "de-DE" });
    expect(made.start).toHaveBeenCalledOnce();

    made.deliver(0, [
      ["Open the ledger", true],
      [" then exp", false],
    ]);
    made.deliver(1, [
      ["Open the ledger", true],
      ["then export it", true],
      ["and se", false],
    ]);
    expect(handlers.onFinal.mock.calls).toEqual([["Open the ledger"], ["then export it"]]);
    expect(handlers.onInterim.mock.calls).toEqual([[" then exp"], ["and se"]]);

    made.onerror?.({ error: "network" });
    session?.stop();
    expect(handlers.onError).toHaveBeenCalledWith("network", undefined);
    expect(handlers.onEnd).toHaveBeenCalledOnce();
  });

  it("falls back to en-US and says there is no speech where the page has none", () => {
    const speech = pageTourSpeech(
      () => new ScriptedRecognition(),
      () => "",
    );
    speech.create({ onFinal() {}, onInterim() {}, onError() {}, onEnd() {} });
    expect(ScriptedRecognition.made.at(-1)?.lang).toBe("en-US");
    const none = pageTourSpeech(() => null);
    expect(none.supported()).toBe(false);
    expect(none.create({ onFinal() {}, onInterim() {}, onError() {}, onEnd() {} })).toBeNull();
  });
});

describe("the shared screen", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: undefined });
  });

  function share(width: number, height: number) {
    const track = { stop: vi.fn() };
    const media = { getTracks: () => [track], getVideoTracks: () => [track] } as unknown as MediaStream;
    const getDisplayMedia = vi.fn(async () => media);
    Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getDisplayMedia } });
    const create = document.createElement.bind(document);
    const drawn: number[][] = [];
    vi.spyOn(document, "createElement").mockImplementation(((tag: string) => {
      const element = create(tag);
      if (tag === "video") {
        Object.defineProperty(element, "srcObject", { writable: true, value: null });
        Object.defineProperty(element, "videoWidth", { value: width });
        Object.defineProperty(element, "videoHeight", { value: height });
        Object.assign(element, { play: async () => undefined, pause: () => undefined });
      }
      if (tag === "canvas") {
        const canvas = element as HTMLCanvasElement;
        canvas.getContext = (() => ({ drawImage: (...args: number[]) => drawn.push(args.slice(1)) })) as never;
        canvas.toDataURL = () => `data:image/png;base64,${canvas.width}x${canvas.height}`;
      }
      return element;
    }) as typeof document.createElement);
    return { track, getDisplayMedia, drawn };
  }

  it("asks for video only, grabs at most 1024 px wide and ends the tracks when stopped", async () => {
    const { track, getDisplayMedia } = share(2048, 1152);
    const shared = await pageTourShare();
    expect(getDisplayMedia).toHaveBeenCalledWith({ video: true, audio: false });
    const video = document.querySelector("video") as HTMLVideoElement;
    expect(video.muted).toBe(true);
    expect(await shared.grab()).toBe("1024x576");
    shared.stop();
    expect(track.stop).toHaveBeenCalledOnce();
    expect(document.querySelector("video")).toBeNull();
  });

  it.each([
    [640, 400, "640x400"],
    [0, 0, null],
  ])("grabs a %ix%i video as %s", async (width, height, expected) => {
    share(width, height);
    const shared = await pageTourShare();
    expect(await shared.grab()).toBe(expected);
    shared.stop();
  });

  it("refuses where the page has no picker", async () => {
    await expect(pageTourShare()).rejects.toThrow("This window offers no screen capture picker.");
  });
});
