import type { MouseEvent } from "react";
import { inDesktopHost, invoke } from "../../lib/host.ts";

/** A press on empty chrome moves the desktop window, as a title bar would. */
export function startWindowDrag(event: MouseEvent): void {
  if (event.button !== 0 || !inDesktopHost()) return;
  if ((event.target as HTMLElement).closest("button, input, [role='tab']")) return;
  invoke("plugin:window|start_dragging").catch((error) =>
    console.warn("Could not move the window:", error),
  );
}
