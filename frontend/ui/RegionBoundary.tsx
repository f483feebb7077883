// Each region of the frame stands on its own: a render error inside one shows one line in its place,
// with a way to mount it again, while the rest of the frame keeps working. The error is written to
// the system log here, once; the page root leaves errors a region caught to this boundary.

import { Component, Fragment, type ErrorInfo, type ReactNode } from "react";
import { errorText } from "../common/errorText";
import { reportToLog } from "../common/logSink";

export const REGION_STOPPED_PREFIX = "This panel stopped: ";
export const RELOAD_PANEL = "Reload panel";
/** Where some engines append an excerpt of the (minified) source to an error's message. */
const SOURCE_EXCERPT = " (In '";

// What a developer's error says, told as what it means for the panel. The whole error still goes
// to the system log; the panel's line is for the user, who cannot read minified names.
const PLAIN_REASONS: readonly { shape: RegExp; reason: string }[] = [
  {
    shape: /Minified React error #31\b|Objects are not valid as a React child/,
    reason: "a stored value it shows is not text.",
  },
  { shape: /Maximum call stack size exceeded|too much recursion/i, reason: "the data it shows is nested too deeply." },
  { shape: /Invalid time value|Invalid Date/, reason: "a date it shows is not a valid date." },
  {
    shape:
      /is not a function|is not an object|is not iterable|is not a constructor|Cannot (?:read|set) propert|\b(?:undefined|null) is not|\(evaluating '|is (?:undefined|null)\b|Cannot convert|Invalid array length/,
    reason: "some of the data it shows is not in the form it expects.",
  },
];
const UNREADABLE =
  /\[object \w+\]|Minified React error|react\.dev\/errors|\(evaluating '|\bat [\w.$]+ \(|[\w$]+\.[\w$]+\(|\b[a-z]\.[\w$]+\b/;
const ENGINE_ERRORS = [TypeError, ReferenceError, RangeError, SyntaxError, URIError, EvalError];
const MESSAGE_JUDGED_CHARS = 2000;
export const STOPPED_UNEXPECTEDLY = "it ran into an error it could not recover from.";

/**
 * The stop line's reason in the user's words: a developer's error (the engine's or React's, with
 * minified names, source excerpts or a link) is told by what it means; a message written for the
 * user is kept, without any source excerpt an engine appended.
 */
export function stoppedLine(value: unknown): string {
  // A message is judged by its start, so a long one costs no more than a short one.
  const text = errorText(value).slice(0, MESSAGE_JUDGED_CHARS);
  const plain = PLAIN_REASONS.find(({ shape }) => shape.test(text));
  if (plain) return plain.reason;
  const cut = text.indexOf(SOURCE_EXCERPT);
  const message = (cut < 0 ? text : text.slice(0, cut)).trim();
  const fromEngine = ENGINE_ERRORS.some((kind) => value instanceof kind);
  if (message === "" || fromEngine || UNREADABLE.test(message)) return STOPPED_UNEXPECTEDLY;
  return message;
}

interface RegionBoundaryProps {
  /** Names the region in the system log. */
  region: string;
  children: ReactNode;
}

interface RegionBoundaryState {
  error: { value: unknown } | null;
  /** Changes on every reload, so the region mounts afresh. */
  mount: number;
}

export class RegionBoundary extends Component<RegionBoundaryProps, RegionBoundaryState> {
  state: RegionBoundaryState = { error: null, mount: 0 };

  static getDerivedStateFromError(value: unknown): Partial<RegionBoundaryState> {
    return { error: { value } };
  }

  componentDidCatch(value: unknown, info: ErrorInfo): void {
    reportToLog(
      "error",
      `frame.${this.props.region}`,
      `${REGION_STOPPED_PREFIX}${errorText(value)}`,
      info.componentStack ?? undefined,
    );
  }

  private reload = () => this.setState((state) => ({ error: null, mount: state.mount + 1 }));

  render(): ReactNode {
    const { error, mount } = this.state;
    if (!error) return <Fragment key={mount}>{this.props.children}</Fragment>;
    return (
      <div role="alert" data-region={this.props.region} className="m-2 flex items-center gap-2 text-xs text-red-300">
        <span className="min-w-0 flex-1 break-words">
          {REGION_STOPPED_PREFIX}
          {stoppedLine(error.value)}
        </span>
        <button
          type="button"
          className="shrink-0 rounded border border-zinc-700 px-2 py-0.5 text-zinc-200 hover:bg-zinc-800"
          onClick={this.reload}
        >
          {RELOAD_PANEL}
        </button>
      </div>
    );
  }
}

/** For the page root: an error a region's boundary caught is logged by that boundary, not again. */
export function isCaughtByRegion(boundary: unknown): boolean {
  return boundary instanceof RegionBoundary;
}
