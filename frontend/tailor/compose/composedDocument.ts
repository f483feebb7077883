// The shape every composed source document takes.

export interface ComposedDocument {
  markdown: string;
  title: string;
  stepCount: number;
}
