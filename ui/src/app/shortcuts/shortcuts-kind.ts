// The Shortcuts tab as the workspace sees it: saved browser windows and links. Its config is
// saved whole.

import { ShortcutsTab as ShortcutsIcon } from "../icons/icons.tsx";
import { lazyContent } from "../tab-kinds/lazy-content.tsx";
import type { TabKind } from "../tab-kinds/tab-kind.ts";

export const shortcutsTab: TabKind = {
  id: "shortcuts",
  label: "Shortcuts",
  Icon: ShortcutsIcon,
  Content: lazyContent(async () => (await import("./ShortcutsTab.tsx")).ShortcutsTab),
  counted: ["link", "links"],
};
