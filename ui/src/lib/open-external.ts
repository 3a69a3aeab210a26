// Opens an address in the user's browser: through the host in the desktop app, as a new tab
// of this browser otherwise.

import { inDesktopHost, invoke } from "./host.ts";

export async function openExternal(url: string): Promise<void> {
  if (inDesktopHost()) {
    await invoke("plugin:shell|open", { path: url });
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
