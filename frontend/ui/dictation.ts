// Dictation through the webview's speech recognition, as one seam: views start it through a
// factory (tests hand a fake class), get the running transcript and one text per error, and stop
// it. Where the page has no recognition the factory answers null and the view says so.

/** Speech recognition as the webview may offer it (prefixed in WebKit). */
export interface RecognitionLike {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((event: { results: ArrayLike<ArrayLike<{ transcript: string }>> }) => void) | null;
  onerror: ((event: { error?: string; message?: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}

export type RecognitionFactory = () => RecognitionLike | null;

export const SPEECH_UNAVAILABLE = "Speech recognition is not available in this build.";

/** The recognition class of a page scope, standard name first. */
export function recognitionFactory(scope: object): RecognitionFactory {
  const names = scope as Record<string, unknown>;
  const Recognition = (names.SpeechRecognition ?? names.webkitSpeechRecognition) as
    (new () => RecognitionLike) | undefined;
  return () => (typeof Recognition === "function" ? new Recognition() : null);
}

const ERROR_TEXTS: Readonly<Record<string, string>> = {
  "no-speech": "Didn’t catch any speech — try again.",
  "audio-capture": "No microphone detected.",
  "not-allowed": "Microphone permission was blocked. Allow it in the OS / WebView settings and retry.",
  "service-not-allowed": "Microphone permission was blocked. Allow it in the OS / WebView settings and retry.",
  network: "Speech recognition needs network access. Check your connection and retry.",
};

export function dictationErrorText(code: string | undefined, message: string | undefined): string {
  const known = code ? ERROR_TEXTS[code] : undefined;
  if (known) return known;
  if (message) return message;
  return `Speech recognition error: ${code ?? "unknown"}`;
}

/** A dictated transcript appended to the text as it stood when dictation started. */
export function appendTranscript(base: string, transcript: string): string {
  if (!base) return transcript;
  return /\s$/.test(base) ? `${base}${transcript}` : `${base} ${transcript}`;
}

export interface DictationHandlers {
  /** The whole transcript so far, interim results included. */
  onTranscript(transcript: string): void;
  onError(text: string): void;
  onEnd(): void;
}

/** Starts a continuous session with interim results; null where the page has no recognition. */
export function startDictation(
  factory: RecognitionFactory,
  handlers: DictationHandlers,
  options: { lang?: string } = {},
): RecognitionLike | null {
  const session = factory();
  if (!session) return null;
  session.continuous = true;
  session.interimResults = true;
  if (options.lang) session.lang = options.lang;
  session.onresult = (event) =>
    handlers.onTranscript(Array.from(event.results, (result) => result[0]?.transcript ?? "").join(""));
  session.onerror = (event) => handlers.onError(dictationErrorText(event.error, event.message));
  session.onend = () => handlers.onEnd();
  session.start();
  return session;
}
