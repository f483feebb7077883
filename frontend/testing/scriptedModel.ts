// A model service that answers from a script, one reply per call, and records every call.

export interface ScriptedCall {
  prompt: string;
  task: string;
  options?: unknown;
}

export class ScriptedModel {
  readonly calls: ScriptedCall[] = [];

  /** Each reply is a text to answer or an error to throw. */
  constructor(private readonly replies: (string | Error)[]) {}

  async generateContent(prompt: string, task: string, options?: unknown): Promise<string> {
    this.calls.push({ prompt, task, options });
    const reply = this.replies.shift();
    if (reply === undefined) throw new Error("no scripted reply left");
    if (reply instanceof Error) throw reply;
    return reply;
  }
}
