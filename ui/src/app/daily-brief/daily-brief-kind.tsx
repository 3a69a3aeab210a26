// The Daily Brief tab, which has nothing to show yet.

import { DailyBriefTab } from "../icons/icons.tsx";
import type { TabKind } from "../tab-kinds/tab-kind.ts";

function DailyBrief() {
  return (
    <div className="tab-placeholder">
      <p>Nothing here yet.</p>
    </div>
  );
}

export const dailyBriefTab: TabKind = {
  id: "daily-brief",
  label: "Daily Brief",
  Icon: DailyBriefTab,
  Content: DailyBrief,
};
