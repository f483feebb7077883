import { isPlainObject, type ExecutionTarget } from "./planTypes";

const ENVIRONMENT_KINDS = new Set(["environment", "private_workspace", "workspace"]);

/**
 * The target a plan, phase or step names, or undefined when the value names none we know.
 * Models write the workspace kind several ways; all of them mean a Private Workspace.
 */
export function normalizeExecutionTarget(value: unknown): ExecutionTarget | undefined {
  if (!isPlainObject(value) || typeof value.kind !== "string") return undefined;
  const kind = value.kind.trim().toLowerCase();
  if (kind === "host") return { kind: "host" };
  if (ENVIRONMENT_KINDS.has(kind)) {
    const environmentId = typeof value.environmentId === "string" ? value.environmentId.trim() : "";
    return { kind: "environment", environmentId };
  }
  return undefined;
}

/** True for a Private Workspace target that does not say which workspace. */
export function isEnvironmentTargetWithoutId(value: unknown): boolean {
  const target = normalizeExecutionTarget(value);
  return target?.kind === "environment" && target.environmentId === "";
}

interface TargetHolder {
  executionTarget?: ExecutionTarget;
}

/** Where a step runs: its own target, else its phase's, else the plan default, else the host. */
export function effectiveExecutionTarget(
  plan: { defaultExecutionTarget?: ExecutionTarget },
  phase: TargetHolder | undefined,
  step: TargetHolder | undefined,
): ExecutionTarget {
  return step?.executionTarget ?? phase?.executionTarget ?? plan.defaultExecutionTarget ?? { kind: "host" };
}
