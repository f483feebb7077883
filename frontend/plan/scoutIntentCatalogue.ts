// The kinds of desktop work the planner knows a playbook for, in the order they are offered.

export type ScoutIntentCategory = "web" | "comms" | "office" | "files" | "code" | "system";

export interface ScoutIntent {
  id: string;
  label: string;
  color: string;
  tagline: string;
  category: ScoutIntentCategory;
  triggers: readonly string[];
  contextSnippet: string;
}

function snippet(label: string, ...bullets: string[]): string {
  return [`### Intent: ${label}`, ...bullets.map((line) => `- ${line}`)].join("\n");
}

function intent(
  id: string,
  label: string,
  category: ScoutIntentCategory,
  color: string,
  tagline: string,
  triggers: readonly string[],
  bullets: [string, string, string],
): ScoutIntent {
  return { id, label, category, color, tagline, triggers, contextSnippet: snippet(label, ...bullets) };
}

export const SCOUT_INTENT_GENERAL_LABEL = "GENERAL";
export const SCOUT_INTENT_DEFAULT_COLOR = "#94a3b8";

export const SCOUT_INTENTS: readonly ScoutIntent[] = [
  intent(
    "browser-search",
    "Browser search",
    "web",
    "#60a5fa",
    "Search engine query inside the tracked browser",
    ["search", "google", "bing", "duckduckgo", "lookup", "find online"],
    [
      "Target a tracked native_* browser session (Chrome / Edge / Firefox). Never target win_* screen-capture rows for input.",
      "Step pattern: focus browser → `keys [ctrl,l]` → `type` query → `keys [enter]` → `wait` ~1500ms for results.",
      "If the user wants extracted facts, queue an outputCapture (screen_read) phase after results render.",
    ],
  ),
  intent(
    "browser-navigate",
    "Open URL",
    "web",
    "#38bdf8",
    "Open a web address in the tracked browser",
    ["open", "navigate", "go to", "visit", "load", "url", "website", "site"],
    [
      "Use the native `navigate` action with a full https:// URL instead of typing into the address bar.",
      "Plan one phase per URL so each page gets its own capture and verification.",
      "Follow each navigate with a wait_for on url_contains or window_title_contains before acting on the page.",
    ],
  ),
  intent(
    "web-form-fill",
    "Web form fill",
    "web",
    "#22d3ee",
    "Fill the fields of a web form and submit it",
    ["form", "fill out", "fill in", "submit", "apply", "sign up", "register", "checkout"],
    [
      "Click the first field by its visible label, then move through the fields with `keys [tab]`.",
      "Type each value with its own `type` step so a failed field is easy to repair.",
      "Submit with an explicit click on the submit button by its wording; never rely on Enter alone.",
    ],
  ),
  intent(
    "web-data-extract",
    "Web extract",
    "web",
    "#2dd4bf",
    "Pull structured data out of a web page",
    ["extract", "scrape", "read from", "pull data", "get data", "fetch from"],
    [
      "Attach a screen_read outputCapture with format json or table to the step that shows the data.",
      "For long pages, `scroll` down by ~600 between captures so every row is read once.",
      "Give each capture a clear storageKey so later steps and the deliverable can use it.",
    ],
  ),
  intent(
    "web-button-click",
    "Web action",
    "web",
    "#818cf8",
    "Click a button or link on a page",
    ["click", "press", "tap", "button", "cta", "link"],
    [
      'Click by description: put the button\'s on-screen wording in "target", not coordinates.',
      "Wait 300–1500 ms after a click that loads or animates before the next step.",
      "Verify the effect with a wait_for on the title, the address or the new element.",
    ],
  ),
  intent(
    "email-compose",
    "Email compose",
    "comms",
    "#34d399",
    "Write and send a new e-mail",
    ["compose", "draft email", "send email", "email to", "gmail", "outlook", "new message"],
    [
      "Open a new message with the client's shortcut (c in Gmail, ctrl+n in Outlook).",
      "Fill To, Cc, Subject and body in that order, each with its own `type` step.",
      "Send with an explicit click on Send; the user confirms before anything leaves.",
    ],
  ),
  intent(
    "email-reply",
    "Email reply",
    "comms",
    "#6ee7b7",
    "Reply to or forward an existing e-mail",
    ["reply", "respond to", "reply all", "forward"],
    [
      "Open the thread first and verify its subject before replying.",
      "Check the recipients after pressing reply or reply all; remove anyone the user did not mean.",
      "Type the reply above the quoted text and send with an explicit click on Send.",
    ],
  ),
  intent(
    "email-search",
    "Email search",
    "comms",
    "#10b981",
    "Find messages in a mailbox",
    ["search emails", "search inbox", "find email", "find message", "unread", "inbox"],
    [
      "Focus the mailbox search with its shortcut (/ in Gmail, ctrl+e in Outlook).",
      "Use the client's query syntax (from:, subject:, is:unread) to narrow results.",
      "Capture the result list with page_text before opening individual messages.",
    ],
  ),
  intent(
    "calendar-event",
    "Calendar event",
    "comms",
    "#a3e635",
    "Create or change a calendar event",
    ["calendar", "schedule", "meeting", "appointment", "event", "book a", "invite"],
    [
      "Prefer the calendar's quick-add box when it has one.",
      "Enter title, date and time, then attendees, each as its own step.",
      "Verify the event shows on the right day before finishing.",
    ],
  ),
  intent(
    "meeting-join",
    "Meeting join",
    "comms",
    "#84cc16",
    "Join an online meeting or call",
    ["join meeting", "join call", "zoom", "google meet", "teams meeting", "webex"],
    [
      "Navigate straight to the meeting URL rather than searching the client.",
      "Wait ~3000 ms for the meeting page or client to load before clicking Join.",
      "Check camera and microphone toggles by their labels before joining.",
    ],
  ),
  intent(
    "chat-message",
    "Chat message",
    "comms",
    "#14b8a6",
    "Send a chat or direct message",
    ["slack", "teams", "discord", "dm", "direct message", "chat with", "message to", "ping"],
    [
      "Jump to the channel or person with `keys [ctrl,k]` and type the name.",
      "Type the message in the composer; Enter sends it, so type the whole text first.",
      "Verify the message appears in the conversation after sending.",
    ],
  ),
  intent(
    "excel-cell-edit",
    "Excel edit",
    "office",
    "#fbbf24",
    "Change cells in a spreadsheet",
    ["excel", "spreadsheet", "cell", "sheet", "google sheets", "workbook"],
    [
      "Go to a cell through the Name Box (or ctrl+g), type the address, then Enter.",
      "Type the value and press Enter to commit it before moving on.",
      "Save with `keys [ctrl,s]` at the end.",
    ],
  ),
  intent(
    "excel-formula",
    "Excel formula",
    "office",
    "#f59e0b",
    "Write a formula or aggregate in a sheet",
    ["formula", "sum", "average", "vlookup", "xlookup", "=", "pivot", "aggregate"],
    [
      'Start every formula with a leading "=" typed into the target cell.',
      "Type ranges explicitly (A2:A50) rather than selecting them with the mouse.",
      "Verify the result cell shows a value, not an error, before saving.",
    ],
  ),
  intent(
    "word-document-edit",
    "Word doc",
    "office",
    "#fb923c",
    "Write or edit a text document",
    ["word", "document", "docx", "pages", "write a", "draft a doc", "rewrite"],
    [
      "Type long text in chunks of a paragraph or so, with ~300 ms waits between them.",
      "Use the editor's shortcuts for headings and lists instead of menus.",
      "Save with `keys [ctrl,s]` and verify the title no longer shows unsaved changes.",
    ],
  ),
  intent(
    "slides-create",
    "Slides",
    "office",
    "#f97316",
    "Build a slide deck",
    ["powerpoint", "slides", "presentation", "deck", "slide deck", "keynote"],
    [
      "Plan one phase per slide: new slide, title, body.",
      "Use the layout placeholders by clicking their wording before typing.",
      "Verify the slide count matches the plan at the end.",
    ],
  ),
  intent(
    "pdf-read",
    "PDF read",
    "office",
    "#facc15",
    "Read content out of a PDF",
    ["pdf", "read pdf", "extract from pdf", "open pdf"],
    [
      "Capture page by page; scroll or page down between captures.",
      "Use `keys [ctrl,f]` to jump to a known heading instead of scrolling blindly.",
      "Keep each page's capture under its own storageKey for the deliverable.",
    ],
  ),
  intent(
    "notes-add",
    "Notes",
    "office",
    "#eab308",
    "Add a note in a notes app",
    ["notion", "apple notes", "obsidian", "note", "jot down", "notebook"],
    [
      "Create the note with the app's new-note shortcut.",
      "Keep markdown as written; the apps render it themselves.",
      "Verify the note's title appears in the list afterwards.",
    ],
  ),
  intent(
    "google-docs-edit",
    "Google Docs",
    "office",
    "#65a30d",
    "Edit a document in Google Docs",
    ["google docs", "gdocs", "docs.google", "write in docs"],
    [
      "Use the formatting shortcuts (ctrl+alt+1 for headings, ctrl+shift+8 for lists).",
      "Type in chunks and let the document catch up between them.",
      "Wait for the saved indicator before finishing.",
    ],
  ),
  intent(
    "file-move-rename",
    "File ops",
    "files",
    "#fb7185",
    "Move, copy, rename or delete files",
    ["rename", "move file", "copy file", "delete file", "file explorer", "finder"],
    [
      "Prefer a `shell` step through the corvanthe-cmd command scope for moves and renames.",
      "Fall back to File Explorer by GUI (F2 renames, ctrl+x / ctrl+v moves) when shell is unavailable.",
      "Verify the file's new name or place before finishing; deleting needs the user's approval.",
    ],
  ),
  intent(
    "folder-open",
    "Folder open",
    "files",
    "#f43f5e",
    "Open a folder in the file manager",
    ["open folder", "open directory", "browse to", "show folder"],
    [
      "Open the folder with a `shell` step running explorer with the full path.",
      "Wait 1500 ms for the window before acting on it.",
      "Track the new Explorer window before clicking inside it.",
    ],
  ),
  intent(
    "csv-process",
    "CSV",
    "files",
    "#d97706",
    "Open, clean or convert a CSV file",
    ["csv", "comma separated", "parse csv", "import csv", "export csv"],
    [
      "Open the CSV in a spreadsheet app rather than a text editor.",
      "Check the delimiter and header row after import.",
      "Save As CSV again (or the asked format) when done.",
    ],
  ),
  intent(
    "screenshot-capture",
    "Screenshot",
    "files",
    "#f472b6",
    "Take a screenshot",
    ["screenshot", "screen capture", "snip", "snipping tool", "capture screen"],
    [
      "Use the OS shortcuts (Win+Shift+S for a region, PrtSc for the screen).",
      "Use an outputCapture with format screenshot when the image itself is the deliverable.",
      "Wait briefly after the shortcut so the capture tool is ready.",
    ],
  ),
  intent(
    "ide-code-edit",
    "IDE edit",
    "code",
    "#a78bfa",
    "Edit code in an editor or IDE",
    ["vscode", "vs code", "cursor", "jetbrains", "intellij", "pycharm", "webstorm", "edit code", "refactor"],
    [
      "Open files with Quick Open (ctrl+p) and the file name.",
      "Use ctrl+d to select the next occurrence for repeated edits.",
      "Save every changed file with `keys [ctrl,s]`.",
    ],
  ),
  intent(
    "git-commit",
    "Git",
    "code",
    "#8b5cf6",
    "Commit, push or branch with git",
    ["git", "commit", "push", "pull", "branch", "merge", "pr", "pull request"],
    [
      'Run git as one `shell` chain (git add … && git commit -m "…") through corvanthe-cmd.',
      "Quote commit messages; never let a captured value into the command.",
      "Check the status output before pushing.",
    ],
  ),
  intent(
    "terminal-run",
    "Terminal",
    "code",
    "#7c3aed",
    "Run a command in a terminal",
    ["terminal", "cmd", "powershell", "bash", "zsh", "shell command", "run command"],
    [
      "Use a `shell` or `code` action through the corvanthe-cmd command scope instead of typing into a terminal window.",
      "Destructive commands (rm -rf, del /s, format) need the user's approval before they run.",
      "Capture the command's output with a storageKey when later steps need it.",
    ],
  ),
  intent(
    "api-curl",
    "API call",
    "code",
    "#e879f9",
    "Call a web API",
    ["api", "curl", "http", "rest", "endpoint", "webhook", "graphql"],
    [
      "Call the API with curl in a `shell` step through corvanthe-cmd.",
      "Always pass --fail so an HTTP error fails the step.",
      "Capture the response body under a storageKey for later steps.",
    ],
  ),
  intent(
    "cross-window-copy",
    "Cross-window",
    "system",
    "#f87171",
    "Carry content from one window to another",
    [
      "from .* to .*",
      "copy from",
      "paste into",
      "transfer",
      "move text",
      "between windows",
      "cross-window",
      "cross window",
    ],
    [
      "Capture the content at the source window first (page_text or clipboard).",
      "Focus the destination window and the target field, then paste with `keys [ctrl,v]`.",
      "Verify the pasted content shows in the destination.",
    ],
  ),
  intent(
    "window-focus-arrange",
    "Window arrange",
    "system",
    "#ef4444",
    "Focus, snap or arrange windows",
    ["focus window", "switch to", "arrange windows", "side by side", "snap", "minimize", "maximize", "tile"],
    [
      "Use the `focus` action with the window id; never alt+tab blindly.",
      "Snap with Win+Left / Win+Right; maximise with Win+Up.",
      "Verify the foreground window after each change.",
    ],
  ),
  intent(
    "media-control",
    "Media",
    "system",
    "#ec4899",
    "Control music or video playback",
    ["play", "pause", "spotify", "youtube", "music", "video", "volume", "mute", "next track"],
    [
      "Use the player's own keys (space or k to pause, shift+n for next).",
      "Fall back to the media keys when the player is not focused.",
      "Verify the play state by the player's button wording.",
    ],
  ),
  intent(
    "automation-loop",
    "Loop",
    "system",
    "#dc2626",
    "Repeat the same work for many items",
    ["for each", "loop", "repeat", "iterate", "every", "all of them", "in bulk", "batch"],
    [
      "Capture the list first, then use a phase-level forEach rather than copying steps.",
      "Keep one phase per item type, with {{item}} in its steps.",
      "Verify each iteration before moving on to the next item.",
    ],
  ),
];
