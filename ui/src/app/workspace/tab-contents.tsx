// What each tab shows: its kind's content, an empty area while that is still to come, or a note
// that the tab's kind is gone.

import { itemTabKind, tabKind, tabLabel } from "../tab-kinds/registry.ts";
import type { TabContentProps } from "../tab-kinds/tab-kind.ts";

export function TabContent(props: TabContentProps) {
  const kind = tabKind(props.tab.id) ?? itemTabKind(props.tab.id);
  if (!kind) {
    return (
      <div className="tab-placeholder">
        <p>{tabLabel(props.tab)}, this tab is no longer available.</p>
      </div>
    );
  }
  const { Content } = kind;
  return Content ? <Content {...props} /> : <div className="tab-empty" />;
}
