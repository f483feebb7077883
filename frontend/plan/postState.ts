// The screen after a step: the identity and state of a control, the foreground window, and the
// windows that appeared or went away; what post-state capture records and verification reads.

export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The identity of a control (an element descriptor without ancestors). */
export interface ElementIdentity {
  automationId: string | null;
  name: string | null;
  controlType: string | null;
  className: string | null;
  frameworkId: string | null;
  ancestorPath: { controlType: string | null; name: string | null }[];
  bounds: ScreenRect | null;
}

export interface ElementProbe {
  identity: ElementIdentity;
  enabled: boolean | null;
  visible: boolean | null;
  /** Null for a password field, or when the element has no value. */
  value: string | null;
  isPassword: boolean | null;
}

export interface PostStateWindow {
  windowId: string;
  fingerprint: string;
  title: string;
  processName: string;
}

export interface PostStateElement {
  identity: ElementIdentity;
  enabled: boolean | null;
  visible: boolean | null;
  value: string | null;
  /** True for a password field: its value is never read, so no check can confirm it. */
  isPassword?: boolean | null;
}

export interface PostState {
  foreground: PostStateWindow;
  targetElement?: PostStateElement;
  focusedElement?: PostStateElement;
  appeared: PostStateWindow[];
  disappeared: PostStateWindow[];
  capturedAt: number;
  captureLatencyMs: number;
  partial: boolean;
}
