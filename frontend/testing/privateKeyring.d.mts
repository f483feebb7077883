export interface PrivateKeyring {
  /** The environment a program needs to reach this keyring. */
  env: Record<string, string>;
  stop(): void;
}

/** The tool missing here, or null when the keyring can start. */
export function privateKeyringMissing(): string | null;

/** Starts a private session bus with gnome-keyring on it; rejects when either does not start in time. */
export function startPrivateKeyring(): Promise<PrivateKeyring>;
