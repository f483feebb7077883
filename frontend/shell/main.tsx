import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { ShellProbe } from "./ShellProbe";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ShellProbe />
    </StrictMode>,
  );
}
