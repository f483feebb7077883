// The field's colours by node kind, shared by the flat map and the 3D field.

import type { FieldKind } from "./worldField";

export const KIND_COLOURS: Record<FieldKind, string> = {
  location: "#2dd4bf",
  program: "#3b82f6",
  site: "#8b5cf6",
};

export const KIND_LABELS: Record<FieldKind, string> = {
  location: "Locations",
  program: "Programs",
  site: "Sites",
};
