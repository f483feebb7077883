// The response schema of the planning call: every property typed, in the provider-neutral type
// names the model service passes on. A workspace plan may also use the workspace file actions.

export type PlanScope = "host" | "environment";

type SchemaNode = Record<string, unknown>;

const text = (description?: string): SchemaNode =>
  description === undefined ? { type: "STRING" } : { type: "STRING", description };
const num = (description?: string): SchemaNode =>
  description === undefined ? { type: "NUMBER" } : { type: "NUMBER", description };
const bool = (description?: string): SchemaNode =>
  description === undefined ? { type: "BOOLEAN" } : { type: "BOOLEAN", description };

function targetSchema(): SchemaNode {
  return {
    type: "OBJECT",
    description:
      'Optional. Where this executes: {"kind":"host"} or {"kind":"environment","environmentId":"<id from [EXECUTION_ENVIRONMENT]>"}. Omit to inherit (step → phase → plan default → host).',
    properties: { kind: text("host or environment"), environmentId: text() },
  };
}

const HOST_ACTIONS =
  "lowercase: click, type, navigate, wait, wait_for, keys, scroll, focus, or save_artifact (write a deliverable file from captured content).";
const WORKSPACE_ACTIONS =
  "lowercase: click, type, navigate, wait, wait_for, keys, scroll, focus, save_artifact (write a deliverable file from captured content), write_workspace_file, read_workspace_file, list_workspace_files, or host_bridge (ask the user for one host file or window); shell/exec/code are refused.";

function paramsSchema(): SchemaNode {
  const strings = [
    "windowId",
    "url",
    "href",
    "reason",
    "text",
    "content",
    "prompt",
    "message",
    "command",
    "selector",
    "description",
    "button",
    "direction",
    "resourceId",
    "storageKey",
  ];
  const numbers = [
    "duration",
    "relX",
    "relY",
    "x",
    "y",
    "screenX",
    "screenY",
    "clickCount",
    "amount",
    "delta",
    "typeSpeed",
  ];
  const properties: SchemaNode = {};
  for (const name of strings) properties[name] = text();
  for (const name of numbers) properties[name] = num();
  Object.assign(properties, {
    target: text(
      "click/type: the control's on-screen wording, resolved against the live accessibility tree (never with coordinates beside it); navigate: the URL.",
    ),
    name: text("save_artifact only: snake_case file stem for the deliverable (extension is inferred)."),
    capability: text("host_bridge only: host_file_read, host_file_write or host_window_control."),
    path: text("Relative to the workspace files folder, never a host path."),
    surface: text('"dialog" for steps inside a dialog opened by the previous step.'),
    timeoutMs: num("wait_for only: max wait (default 10000)."),
    normalizedRel: bool(),
    requiresForeground: bool("Workspace steps that briefly take over the screen (browser menus, OS dialogs)."),
    keys: { type: "ARRAY", items: text(), description: 'Key chord or sequence, e.g. ["ctrl","l"] or ["enter"].' },
    postcondition: {
      type: "OBJECT",
      description: "wait_for only: window_title_contains, url_contains or element_appears.",
      properties: {
        kind: text("window_title_contains, url_contains, or element_appears"),
        expected: text("Expected substring (title/url kinds)."),
        stability: text('Always "high" for authored waits.'),
        target: {
          type: "OBJECT",
          properties: { automationId: text(), name: text(), controlType: text() },
        },
      },
    },
  });
  return {
    type: "OBJECT",
    description:
      "Action parameters. Populate fields appropriate for the action; do not leave empty for navigate/type/keys/click/scroll/wait.",
    properties,
  };
}

function stepSchema(scope: PlanScope): SchemaNode {
  return {
    type: "OBJECT",
    properties: {
      id: text(),
      action: text(scope === "environment" ? WORKSPACE_ACTIONS : HOST_ACTIONS),
      params: paramsSchema(),
      executionTarget: targetSchema(),
      outputCapture: {
        type: "OBJECT",
        properties: {
          method: text("clipboard, page_text, or selection_copy (deterministic data gathers)"),
          format: text("text, json, or table"),
          storageKey: text(),
          validationPrompt: text(),
        },
      },
    },
    required: ["id", "action", "params"],
  };
}

function phaseSchema(scope: PlanScope): SchemaNode {
  return {
    type: "OBJECT",
    properties: {
      id: text(),
      label: text(),
      targetApplication: {
        type: "OBJECT",
        properties: {
          type: text("window_title, url, executable, or any_matching"),
          value: text(),
          launchIfMissing: bool(),
          launchCommand: text(),
        },
        required: ["type", "value"],
      },
      steps: { type: "ARRAY", items: stepSchema(scope) },
      outputCapture: {
        type: "OBJECT",
        description: "Optional: extract structured data at phase end for cross-phase context (PRD).",
        properties: {
          method: text(
            "Prefer page_text, clipboard or selection_copy (deterministic); screen_read or structured_extract only when the data needs visual judgment of a rendered image.",
          ),
          format: text("text, json, table, or screenshot"),
          storageKey: text(),
          validationPrompt: text(),
        },
      },
      forEach: {
        type: "OBJECT",
        properties: {
          itemsFrom: text("storageKey of the earlier capture holding the list."),
          as: text("Variable name for the current item (usually 'item')."),
          mode: text("'lines' (one item per line) or 'json' (a JSON array)."),
          max: num("Optional cap on iterations (hard ceiling 50)."),
        },
      },
      failurePolicy: text("retry, skip, abort, or ask_user"),
      requiresApproval: bool("True if the phase performs a permanent or destructive action"),
      executionTarget: targetSchema(),
    },
    required: ["id", "label", "targetApplication", "steps", "failurePolicy"],
  };
}

/** The plan schema the planning call answers against. */
export function planResponseSchema(scope: PlanScope): SchemaNode {
  return {
    type: "OBJECT",
    properties: {
      id: text(),
      goal: text(),
      chatId: text(),
      defaultExecutionTarget: targetSchema(),
      phases: { type: "ARRAY", items: phaseSchema(scope) },
    },
    required: ["id", "goal", "phases"],
  };
}
