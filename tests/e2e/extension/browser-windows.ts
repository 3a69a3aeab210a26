// The browser's normal windows as the probe extension sees them: each window's tabs in order,
// with their addresses and the titles of their groups.
import type { Worker } from "playwright-core";

interface Tab {
  url?: string;
  pendingUrl?: string;
  groupId: number;
}
declare const chrome: {
  windows: {
    getAll(query: object): Promise<{ id: number; focused: boolean; tabs?: Tab[] }[]>;
  };
  tabGroups: { get(id: number): Promise<{ title?: string }> };
};

export interface BrowserWindow {
  id: number;
  focused: boolean;
  tabs: { url: string | undefined; group: string | null | undefined }[];
}

export function browserWindows(probe: Worker): Promise<BrowserWindow[]> {
  return probe.evaluate(async () => {
    const all = await chrome.windows.getAll({ populate: true, windowTypes: ["normal"] });
    return Promise.all(
      all.map(async (w) => ({
        id: w.id,
        focused: w.focused,
        tabs: await Promise.all(
          (w.tabs ?? []).map(async (tab) => ({
            url: tab.url || tab.pendingUrl,
            group: tab.groupId > 0 ? (await chrome.tabGroups.get(tab.groupId)).title : null,
          })),
        ),
      })),
    );
  });
}

/** The window that holds a tab at `url`, if any. */
export async function windowWith(probe: Worker, url: string): Promise<BrowserWindow | undefined> {
  return (await browserWindows(probe)).find((w) => w.tabs.some((tab) => tab.url === url));
}
