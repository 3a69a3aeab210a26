// Opens an address in the user's browser: through the host in the desktop app, as a new tab
// of this browser otherwise.

import { inDesktopHost, invoke } from "./host.ts";

// What the host's opener takes too. Saved links come from synced data: a `javascript:` one must
// not run script in a new window.
const OPENABLE = new Set(["http:", "https:", "mailto:", "tel:"]);

export async function openExternal(url: string): Promise<void> {
  if (inDesktopHost()) {
    await invoke("plugin:shell|open", { path: url });
    return;
  }
  if (!URL.canParse(url) || !OPENABLE.has(new URL(url).protocol)) {
    throw new Error(`Only web, mail and phone addresses can be opened: ${url}`);
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
