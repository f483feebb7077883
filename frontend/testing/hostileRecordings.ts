// Hand-made macro files as a user could write them: each case is one stored recording with members
// of the wrong type or steps the replay cannot run, and what reading it must keep.

const base = { schemaVersion: 1, displayName: "n", createdAt: 1, windows: [] };
const typeStep = { seq: 1, action: "type", params: { text: "abc", windowId: "native_65552" } };

export interface HostileCase {
  name: string;
  stored: Record<string, unknown>;
  /** The actions of the steps kept, in order. */
  keptActions: string[];
  droppedSteps: number;
}

export const HOSTILE_RECORDINGS: HostileCase[] = [
  {
    name: "a type step without window, offset or origin",
    stored: { ...base, recordingId: "h_type", steps: [typeStep] },
    keptActions: ["type"],
    droppedSteps: 0,
  },
  {
    name: "a click at a position with no window",
    stored: {
      ...base,
      recordingId: "h_click_pos",
      steps: [typeStep, { seq: 2, action: "click", params: { relX: 0.5, relY: 0.5 } }],
    },
    keptActions: ["type"],
    droppedSteps: 1,
  },
  {
    name: "a click with empty params",
    stored: { ...base, recordingId: "h_click_empty", steps: [{ seq: 1, action: "click", params: {} }] },
    keptActions: [],
    droppedSteps: 1,
  },
  {
    name: "a shell step",
    stored: {
      ...base,
      recordingId: "h_shell",
      steps: [typeStep, { seq: 2, action: "shell", params: { command: "ls" } }],
    },
    keptActions: ["type"],
    droppedSteps: 1,
  },
  { name: "tags a text", stored: { ...base, recordingId: "h_tags_text", tags: "x" }, keptActions: [], droppedSteps: 0 },
  {
    name: "tags a number",
    stored: { ...base, recordingId: "h_tags_number", tags: 5 },
    keptActions: [],
    droppedSteps: 0,
  },
  {
    name: "tags an object",
    stored: { ...base, recordingId: "h_tags_object", tags: {} },
    keptActions: [],
    droppedSteps: 0,
  },
  {
    name: "notes an object",
    stored: { ...base, recordingId: "h_notes", notes: { text: "x" } },
    keptActions: [],
    droppedSteps: 0,
  },
  {
    name: "a keys step whose keys is a text",
    stored: {
      ...base,
      recordingId: "h_keys",
      steps: [{ seq: 1, action: "keys", recordedWindowId: "native_1", params: { keys: "ctrl+s" } }],
    },
    keptActions: ["keys"],
    droppedSteps: 0,
  },
  {
    name: "wrong types everywhere else",
    stored: {
      ...base,
      recordingId: "h_members",
      displayName: 7,
      windows: [{ recordedId: "native_1", titleSnapshot: 3, role: "boss", anchor: "x" }],
      parameters: "x",
      revisions: { steps: 1 },
      anchorStats: { recentReplays: "x", resolutionFailures: null },
      steps: [
        { seq: 1, action: "wait", params: { duration: "soon" } },
        { seq: 2, action: "keys", params: { keys: [] } },
        { seq: 3, action: "type", params: { text: 5 } },
        { seq: 4, action: "wait", tOffsetMs: "x", stepOrigin: 1, params: { ms: 50 }, elementAnchor: 2, verify: "x" },
        null,
        { seq: 6, action: "scroll", params: "x" },
      ],
    },
    keptActions: ["wait"],
    droppedSteps: 5,
  },
];

/** A stored entry that is not a recording at all. */
export const NOT_A_RECORDING = { schemaVersion: 9, recordingId: "future" };
