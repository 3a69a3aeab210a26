// When the extension did not take a request, the tabs open one by one in the default browser,
// and the user is told (once per fallback, unless they asked not to be) what the extension adds.

import { readPref, writePref } from "../../lib/local-prefs.ts";
import { openExternal } from "../../lib/open-external.ts";

export const NUDGE_DISMISSED_KEY = "trovek.extension-nudge-dismissed";

function nudgeDismissed(): boolean {
  return readPref(NUDGE_DISMISSED_KEY) === "1";
}

/** The nudge is not shown again on this device. */
export function dismissNudge(): void {
  writePref(NUDGE_DISMISSED_KEY, "1");
}

/**
 * Opens each URL in turn; `showNudge` gets how many, unless the nudge was dismissed. One URL
 * that cannot be opened does not keep the rest closed.
 */
export async function openSeparately(
  urls: readonly string[],
  showNudge: (count: number) => void,
): Promise<void> {
  if (!nudgeDismissed()) showNudge(urls.length);
  for (const url of urls) {
    try {
      await openExternal(url);
    } catch (error) {
      console.warn("Could not open a saved link:", error);
    }
  }
}
