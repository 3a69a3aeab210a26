// What each tab shows. Tabs whose content is built elsewhere get an empty area until then.

import { TasksTab } from "../tasks/TasksTab.tsx";
import type { Task } from "../tasks/task.ts";
import { itemKindOf, tabLabel, type ItemKind, type TabRef } from "../../data/spaces/tabs.ts";

export interface TabContentProps {
  spaceId: string;
  tab: TabRef;
  /** The tab's saved config, for built-in tabs. */
  config: unknown;
  onConfigChange(value: unknown): void;
  active: boolean;
  openItem(kind: ItemKind, id: string, label: string): void;
}

export function TabContent({ spaceId, tab, config, onConfigChange }: TabContentProps) {
  switch (tab.id) {
    case "todo":
      return (
        <TasksTab
          spaceId={spaceId}
          config={config}
          onConfigChange={(tasks: Task[]) => onConfigChange(tasks)}
        />
      );
    case "daily-brief":
      return (
        <div className="tab-placeholder">
          <p>Nothing here yet.</p>
        </div>
      );
    case "shortcuts":
    case "notes":
      return <div className="tab-empty" />;
  }
  if (itemKindOf(tab.id) !== null) return <div className="tab-empty" />;
  return (
    <div className="tab-placeholder">
      <p>{tabLabel(tab)}, this tab is no longer available.</p>
    </div>
  );
}
