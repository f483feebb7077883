// The outside AI services the planner may route work to, by id, in the order they were registered.

export interface ExternalTool {
  id: string;
  name: string;
  url: string;
  capabilities: string[];
  inputMethod: { type: string };
  outputMethod: { type: string; waitStrategy: string };
  authRequired: boolean;
  reliability: number;
}

const BUILT_IN_TOOLS: readonly ExternalTool[] = [
  {
    id: "midjourney_web",
    name: "Midjourney",
    url: "https://www.midjourney.com",
    capabilities: ["image_generation"],
    inputMethod: { type: "text_prompt" },
    outputMethod: { type: "download_button", waitStrategy: "visual_change_detection" },
    authRequired: true,
    reliability: 0.9,
  },
  {
    id: "claude_ai",
    name: "Claude.ai",
    url: "https://claude.ai",
    capabilities: ["text_generation", "reasoning"],
    inputMethod: { type: "text_prompt" },
    outputMethod: { type: "text_selection", waitStrategy: "polling" },
    authRequired: true,
    reliability: 0.95,
  },
  {
    id: "openai_chatgpt",
    name: "ChatGPT",
    url: "https://chatgpt.com",
    capabilities: ["text_generation", "reasoning", "code"],
    inputMethod: { type: "text_prompt" },
    outputMethod: { type: "text_selection", waitStrategy: "polling" },
    authRequired: true,
    reliability: 0.93,
  },
  {
    id: "canva",
    name: "Canva",
    url: "https://www.canva.com",
    capabilities: ["layout", "design", "image_upload"],
    inputMethod: { type: "combined" },
    outputMethod: { type: "download_button", waitStrategy: "visual_change_detection" },
    authRequired: true,
    reliability: 0.88,
  },
];

export class ExternalToolRegistry {
  private readonly tools = new Map<string, ExternalTool>();

  constructor(initial: readonly ExternalTool[] = BUILT_IN_TOOLS) {
    for (const tool of initial) this.registerTool(tool);
  }

  /** Adds a tool, or replaces the one with its id (which keeps its place). */
  registerTool(tool: ExternalTool): void {
    this.tools.set(tool.id, structuredClone(tool));
  }

  getTool(id: string): ExternalTool | null {
    const tool = this.tools.get(id);
    return tool ? structuredClone(tool) : null;
  }

  getAllTools(): ExternalTool[] {
    return [...this.tools.values()].map((tool) => structuredClone(tool));
  }
}
