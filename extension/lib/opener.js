// Carries out a checked request with the browser's tabs, windows and tab groups.

import { planWindow } from "./window-plan.js";

// Saved windows opened here, by "spaceId/windowId", to the browser window that stands for them.
// Kept for the browser's session only.
const LINKS_KEY = "links";

const linkKey = (link) => `${link.spaceId}/${link.windowId}`;

export function makeOpener(chrome) {
  const links = async () => (await chrome.storage.session.get(LINKS_KEY))[LINKS_KEY] ?? {};

  async function openAll(urls) {
    const windows = await chrome.windows.getAll({ windowTypes: ["normal"] });
    const target = windows.find((w) => w.focused) ?? windows.at(-1);
    if (!target) {
      // The app may have started the browser without a window.
      await chrome.windows.create({ url: urls, focused: true });
      return true;
    }
    for (const [i, url] of urls.entries()) {
      await chrome.tabs.create({ windowId: target.id, url, active: i === 0 });
    }
    await chrome.windows.update(target.id, { focused: true });
    return true;
  }

  // The browser window a saved window was last opened as, while it is still open.
  async function openedAs(link) {
    const id = (await links())[linkKey(link)];
    if (id === undefined) return null;
    try {
      return (await chrome.windows.get(id)).id;
    } catch {
      return null; // closed while the worker was away
    }
  }

  async function openGeneral(tabs, link) {
    const open = link && (await openedAs(link));
    if (open) {
      await chrome.windows.update(open, { focused: true });
      return true;
    }
    const plan = planWindow(tabs);
    const window = await chrome.windows.create({ url: plan.urls, focused: true });
    const tabIds = (window.tabs ?? (await chrome.tabs.query({ windowId: window.id }))).map(
      (tab) => tab.id,
    );
    for (const group of plan.groups) {
      const groupId = await chrome.tabs.group({
        tabIds: group.indexes.map((i) => tabIds[i]),
        createProperties: { windowId: window.id },
      });
      await chrome.tabGroups.update(groupId, { title: group.name });
    }
    if (link) {
      await chrome.storage.session.set({
        [LINKS_KEY]: { ...(await links()), [linkKey(link)]: window.id },
      });
    }
    return true;
  }

  /** Forgets the saved windows a closed browser window stood for. */
  async function windowClosed(windowId) {
    const all = Object.entries(await links());
    const kept = all.filter(([, id]) => id !== windowId);
    // Most windows closed stand for no saved window: nothing to write then.
    if (kept.length === all.length) return;
    await chrome.storage.session.set({ [LINKS_KEY]: Object.fromEntries(kept) });
  }

  /** Carries out a request from readRequest; answers whether it was done. */
  function run(request) {
    return request.type === "open-all"
      ? openAll(request.urls)
      : openGeneral(request.tabs, request.link);
  }

  return { run, windowClosed };
}
