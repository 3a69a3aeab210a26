// The Shortcuts tab's config as the Space keeps it: saved browser windows, each with named tab
// groups. The extension and other devices write it too, so reading takes any shape and keeps
// what it does not know; saving writes an object with `windows`.

export interface ShortcutItem {
  id: string;
  url: string;
  title: string;
}

export interface ShortcutGroup {
  id: string;
  name: string;
  collapsed: boolean;
  items: ShortcutItem[];
}

export interface SavedWindow {
  id: string;
  name: string;
  collapsed: boolean;
  groups: ShortcutGroup[];
}

/** Each window's one group of ungrouped tabs. */
export const GENERAL_ID = "general";
export const GENERAL_NAME = "All Tabs";

type Members = Record<string, unknown>;

function membersOf(value: unknown): Members | null {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as Members)
    : null;
}

const textOr = (value: unknown, fallback: string): string =>
  typeof value === "string" && value !== "" ? value : fallback;

/** The host name without a leading www label; the whole text when it is not a URL. */
export function hostTitle(url: string): string {
  if (!URL.canParse(url)) return url;
  return new URL(url).hostname.replace(/^www\./i, "");
}

/**
 * Where the site keeps its icon: asked of the saved site itself, so no outside service learns
 * which sites are saved. Null for addresses that are not on the web.
 */
export function faviconUrl(url: string): string | null {
  if (!URL.canParse(url)) return null;
  const { protocol, host } = new URL(url);
  if ((protocol !== "https:" && protocol !== "http:") || host === "") return null;
  return `${protocol}//${host}/favicon.ico`;
}

function readItem(value: unknown, fallbackId: string): ShortcutItem | null {
  const item = membersOf(value);
  if (!item || typeof item["url"] !== "string") return null;
  const url = item["url"];
  return {
    ...item,
    id: textOr(item["id"], fallbackId),
    url,
    title: textOr(item["title"], hostTitle(url)),
  };
}

function readGroup(value: unknown, fallbackId: string): ShortcutGroup | null {
  const group = membersOf(value);
  if (!group) return null;
  const id = textOr(group["id"], fallbackId);
  const items = Array.isArray(group["items"]) ? group["items"] : [];
  return {
    ...group,
    id,
    name: id === GENERAL_ID ? GENERAL_NAME : textOr(group["name"], "Group"),
    collapsed: group["collapsed"] === true,
    items: items.flatMap((item, at) => readItem(item, `${id}:${at}`) ?? []),
  };
}

/**
 * A window with exactly one General group (added in front when missing; a second one's tabs
 * join the first), and without General tabs that another group of the window also holds.
 */
function readWindow(value: unknown, fallbackId: string, fallbackName: string): SavedWindow | null {
  const window = membersOf(value);
  if (!window) return null;
  const id = textOr(window["id"], fallbackId);
  const read = (Array.isArray(window["groups"]) ? window["groups"] : []).flatMap(
    (group, at) => readGroup(group, `${id}:g${at}`) ?? [],
  );
  const generals = read.filter((group) => group.id === GENERAL_ID);
  const others = read.filter((group) => group.id !== GENERAL_ID);
  const grouped = new Set(others.flatMap((group) => group.items.map((item) => item.url)));
  const general: ShortcutGroup = {
    ...(generals[0] ?? { id: GENERAL_ID, name: GENERAL_NAME, collapsed: false }),
    items: generals.flatMap((group) => group.items).filter((item) => !grouped.has(item.url)),
  };
  const groups =
    generals.length === 0
      ? [general, ...others]
      : read.flatMap((group) =>
          group === generals[0] ? [general] : group.id === GENERAL_ID ? [] : [group],
        );
  return {
    ...window,
    id,
    name: textOr(window["name"], fallbackName),
    collapsed: window["collapsed"] === true,
    groups,
  };
}

/** The windows of a stored config; the older form with groups only is one window. */
export function readShortcuts(config: unknown): SavedWindow[] {
  const stored = membersOf(config);
  if (!stored) return [];
  if (Array.isArray(stored["windows"])) {
    return stored["windows"].flatMap(
      (window, at) => readWindow(window, `w${at + 1}`, `Window ${at + 1}`) ?? [],
    );
  }
  if (Array.isArray(stored["groups"])) {
    const window = readWindow(
      { id: "w1", name: "Window 1", collapsed: false, groups: stored["groups"] },
      "w1",
      "Window 1",
    );
    return window ? [window] : [];
  }
  return [];
}

/** What is saved for the windows. */
export function shortcutsConfig(windows: readonly SavedWindow[]): { windows: SavedWindow[] } {
  return { windows: [...windows] };
}

export function windowItems(window: SavedWindow): ShortcutItem[] {
  return window.groups.flatMap((group) => group.items);
}

/** How many tabs the windows hold together. */
export function tabCount(windows: readonly SavedWindow[]): number {
  return windows.reduce((sum, window) => sum + windowItems(window).length, 0);
}
