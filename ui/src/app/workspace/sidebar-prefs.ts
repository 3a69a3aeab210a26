// How the sidebar was left on this device.

import { readPref, writePref } from "../../lib/local-prefs.ts";

const isTrue = (key: string) => readPref(key) === "true";
const write = (key: string, value: boolean) => writePref(key, value ? "true" : "false");

const COLLAPSED = "sb_collapsed";
const SPACES_OPEN = "sb_spaces_open";
const itemsKey = (spaceId: string) => `sb_items_collapsed:${spaceId}`;

/** The sidebar shrunk to icons. */
export const readCollapsed = () => isTrue(COLLAPSED);
export const saveCollapsed = (value: boolean) => write(COLLAPSED, value);

/** "Your Spaces" expanded: the default. */
export const readSpacesOpen = () => readPref(SPACES_OPEN) !== "false";
export const saveSpacesOpen = (value: boolean) => write(SPACES_OPEN, value);

/** A card's open notes and files folded under its Notes row. */
export const readItemsCollapsed = (spaceId: string) => isTrue(itemsKey(spaceId));
export const saveItemsCollapsed = (spaceId: string, value: boolean) =>
  write(itemsKey(spaceId), value);
