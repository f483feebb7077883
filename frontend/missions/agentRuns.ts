// Which runs an outside agent started, by plan id. The gateway marks a direct run, the mission queue
// marks a queued one before it starts, and everything that treats an agent's run differently (the
// auto-approve, the step gate, the journal's attribution) reads the same record.

export class AgentRunRegistry {
  private readonly runs = new Map<string, string>();

  mark(planId: string, agentName: string): void {
    this.runs.set(planId, agentName);
  }

  attributionFor(planId: string): string | undefined {
    return this.runs.get(planId);
  }

  isAgentRun(planId: string | undefined | null): boolean {
    return typeof planId === "string" && this.runs.has(planId);
  }
}
