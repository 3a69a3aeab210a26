// The words of the Manage Space dialog.

import type { TabCounts } from "../../data/spaces/space-source.ts";
import { tabKind } from "../tab-kinds/registry.ts";

/** How much a tab holds, as "3 tasks"; null when unknown or the tab is not counted. */
export function countText(tabId: string, counts: TabCounts | null): string | null {
  const words = tabKind(tabId)?.counted;
  const count = counts?.[tabId];
  if (!words || count === null || count === undefined) return null;
  return `${count} ${count === 1 ? words[0] : words[1]}`;
}

/** Whether removing the tab asks first: unless it is known to hold nothing. */
export function removalAsks(tabId: string, counts: TabCounts | null): boolean {
  const count = counts?.[tabId];
  return count === null || count === undefined || count !== 0;
}

export function removalQuestion(label: string, spaceName: string, count: string | null) {
  return {
    text: `Remove ${label}${count ? ` and ${count}` : ""} from ${spaceName}?`,
    detail: `${count ? "They're" : "Its data is"} deleted for good. Adding ${label} again starts it empty.`,
  };
}

export function deleteQuestion(spaceName: string) {
  return {
    text: `Delete ${spaceName} and all of its tabs?`,
    detail: "Every tab's data goes with it. This can't be undone.",
  };
}
