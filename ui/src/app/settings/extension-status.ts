// Whether the browser extension is reachable, as the relay server knows it. A plain browser
// cannot tell.

import { inDesktopHost, invoke } from "../../lib/host.ts";

export type ExtensionStatus = "connected" | "missing" | "unknown";

export async function extensionStatus(): Promise<ExtensionStatus> {
  if (!inDesktopHost()) return "unknown";
  try {
    return (await invoke("relay_wait_connected", { timeoutMs: 0 })) === true
      ? "connected"
      : "missing";
  } catch (error) {
    console.warn("Could not ask the relay about the extension:", error);
    return "unknown";
  }
}
