import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot.tsx";
import { sessionGate } from "./data/session/index.ts";
import { inDesktopHost, windowLabel } from "./lib/host.ts";
import { startTextCorrection } from "./lib/text-correction/index.ts";
import { applyTheme } from "./lib/theme/index.ts";
import { PillPage } from "./pill/PillPage.tsx";
import "./styles/base.css";

applyTheme();
startTextCorrection();

const container = document.getElementById("root");
if (!container) throw new Error("index.html lost its #root element");

// Both windows load this page; the pill window shows only the pill, on a transparent page.
const isPill = inDesktopHost() && windowLabel() === "back-pill";
if (isPill) {
  document.documentElement.classList.add("pill-window");
  document.body.classList.add("pill-window");
}

// The pill has no session: only the main window asks the gate.
if (!isPill) void sessionGate().start();

createRoot(container).render(<StrictMode>{isPill ? <PillPage /> : <AppRoot />}</StrictMode>);
