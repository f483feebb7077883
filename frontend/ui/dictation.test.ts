import { describe, expect, it } from "vitest";
import {
  type RecognitionLike,
  appendTranscript,
  dictationErrorText,
  recognitionFactory,
  startDictation,
} from "./dictation";

class FakeRecognition implements RecognitionLike {
  static last: FakeRecognition | null = null;
  continuous = false;
  interimResults = false;
  lang = "";
  started = false;
  onresult: RecognitionLike["onresult"] = null;
  onerror: RecognitionLike["onerror"] = null;
  onend: RecognitionLike["onend"] = null;
  constructor() {
    FakeRecognition.last = this;
  }
  start() {
    this.started = true;
  }
  stop() {
    this.onend?.();
  }
}

describe("dictation", () => {
  it("finds the standard or the prefixed class, and none where the page has neither", () => {
    expect(recognitionFactory({})()).toBeNull();
    expect(recognitionFactory({ webkitSpeechRecognition: FakeRecognition })()).toBeInstanceOf(FakeRecognition);
    expect(recognitionFactory({ SpeechRecognition: FakeRecognition, webkitSpeechRecognition: 1 })()).toBeInstanceOf(
      FakeRecognition,
    );
  });

  it("runs continuously with interim results and hands on the transcript, errors and the end", () => {
    const seen: string[] = [];
    const session = startDictation(
      recognitionFactory({ SpeechRecognition: FakeRecognition }),
      {
        onTranscript: (text) => seen.push(`text:${text}`),
        onError: (text) => seen.push(`error:${text}`),
        onEnd: () => seen.push("end"),
      },
      { lang: "en-US" },
    );
    const fake = FakeRecognition.last!;
    expect(session).toBe(fake);
    expect([fake.continuous, fake.interimResults, fake.lang, fake.started]).toEqual([true, true, "en-US", true]);
    fake.onresult?.({ results: [[{ transcript: "send the" }]] });
    fake.onresult?.({ results: [[{ transcript: "send the" }], [{ transcript: " mail" }]] });
    fake.onerror?.({ error: "no-speech" });
    session?.stop();
    expect(seen).toEqual(["text:send the", "text:send the mail", "error:Didn’t catch any speech — try again.", "end"]);
  });

  it.each([
    ["no-speech", undefined, "Didn’t catch any speech — try again."],
    ["audio-capture", "ignored", "No microphone detected."],
    ["not-allowed", undefined, "Microphone permission was blocked. Allow it in the OS / WebView settings and retry."],
    [
      "service-not-allowed",
      undefined,
      "Microphone permission was blocked. Allow it in the OS / WebView settings and retry.",
    ],
    ["network", undefined, "Speech recognition needs network access. Check your connection and retry."],
    ["aborted", "Recognition was aborted.", "Recognition was aborted."],
    ["language-not-supported", undefined, "Speech recognition error: language-not-supported"],
  ])("error %s reads as its text", (code, message, expected) => {
    expect(dictationErrorText(code, message)).toBe(expected);
  });

  it.each([
    ["", "hello", "hello"],
    ["open the", "report", "open the report"],
    ["open the ", "report", "open the report"],
  ])("appends %j + %j", (base, transcript, expected) => {
    expect(appendTranscript(base, transcript)).toBe(expected);
  });
});
