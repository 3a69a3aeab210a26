// The Shortcuts tab: saved browser windows and links. Its content is still to come.

import { ShortcutsTab } from "../icons/icons.tsx";
import type { TabKind } from "../tab-kinds/tab-kind.ts";

export const shortcutsTab: TabKind = {
  id: "shortcuts",
  label: "Shortcuts",
  Icon: ShortcutsTab,
  Content: null,
  counted: ["link", "links"],
};
