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

/** The stop line's text: the error's message without the engine's source excerpt. */
export function stoppedLine(value: unknown): string {
  const text = errorText(value);
  const cut = text.indexOf(SOURCE_EXCERPT);
  return cut < 0 ? text : text.slice(0, cut);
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
