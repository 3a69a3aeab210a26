// The tab being dragged between tab bars and panes. While one is, the whole document takes
// the drop, so a release anywhere ends the drag quietly; only bars and pane edges act on it.

export const TAB_MIME = "application/x-trovek-tab";

interface TabDrag {
  tabId: string;
  leafId: string;
}

let current: TabDrag | null = null;

const carriesTab = (event: DragEvent) => event.dataTransfer?.types.includes(TAB_MIME) ?? false;

function accept(event: DragEvent): void {
  if (carriesTab(event)) event.preventDefault();
}

export function draggedTab(): Readonly<TabDrag> | null {
  return current;
}

export function startTabDrag(dataTransfer: DataTransfer, tabId: string, leafId: string): void {
  dataTransfer.setData(TAB_MIME, tabId);
  dataTransfer.effectAllowed = "move";
  current = { tabId, leafId };
  document.addEventListener("dragover", accept);
  document.addEventListener("drop", accept);
}

/**
 * Ends the drag: when a bar or an edge takes the tab (the dragged element may be gone by the
 * time the drag itself ends), or when the drag ends without that.
 */
export function endTabDrag(): void {
  current = null;
  document.removeEventListener("dragover", accept);
  document.removeEventListener("drop", accept);
}

/** The tab id a drop carries, when it carries one. */
export function droppedTab(event: { dataTransfer: DataTransfer | null }): string | null {
  const id = event.dataTransfer?.getData(TAB_MIME);
  return id ? id : null;
}
