import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./shell/styles.css";
import { connectBackendEvents } from "./core/bus";
import { AppShell } from "./shell/AppShell";

// Pages register themselves on import, in this order:
// dashboard, myevent, sent, matching, settings, system.
import "./pages/system";

connectBackendEvents();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppShell />
    </StrictMode>,
  );
}
