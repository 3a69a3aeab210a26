// Opening saved windows and groups in the browser: through the extension when it takes the
// request, else one tab at a time with the nudge.

import { openAll, openGeneral, type TabEntry, type WindowLink } from "../../data/relay/requests.ts";
import { openSeparately } from "../../data/relay/separately.ts";
import { GENERAL_ID, type SavedWindow, type ShortcutGroup } from "./shortcuts-config.ts";

/** What opening needs of the relay; the real one unless a test gives another. */
export interface Opener {
  openAll(urls: readonly string[]): Promise<boolean>;
  openGeneral(tabs: readonly TabEntry[], link: WindowLink): Promise<boolean>;
  openSeparately(urls: readonly string[], showNudge: (count: number) => void): Promise<void>;
}

const RELAY: Opener = { openAll, openGeneral, openSeparately };

/** Every tab of the window in order, each with its group's name (null for General). */
export function windowEntries(window: SavedWindow): TabEntry[] {
  return window.groups.flatMap((group) =>
    group.items.map((item) => ({
      url: item.url,
      groupName: group.id === GENERAL_ID ? null : group.name,
    })),
  );
}

/** A window as one browser window, linked to this Space and window. */
export async function openWindow(
  window: SavedWindow,
  spaceId: string,
  showNudge: (count: number) => void,
  opener: Opener = RELAY,
): Promise<void> {
  const entries = windowEntries(window);
  if (entries.length === 0) return;
  if (await opener.openGeneral(entries, { spaceId, windowId: window.id })) return;
  await opener.openSeparately(
    entries.map((entry) => entry.url),
    showNudge,
  );
}

/** Every window in turn, each one's request answered before the next is made. */
export async function openWindows(
  windows: readonly SavedWindow[],
  spaceId: string,
  showNudge: (count: number) => void,
  opener: Opener = RELAY,
): Promise<void> {
  for (const window of windows) await openWindow(window, spaceId, showNudge, opener);
}

export async function openGroup(
  group: ShortcutGroup,
  showNudge: (count: number) => void,
  opener: Opener = RELAY,
): Promise<void> {
  const urls = group.items.map((item) => item.url);
  if (urls.length === 0) return;
  if (await opener.openAll(urls)) return;
  await opener.openSeparately(urls, showNudge);
}
