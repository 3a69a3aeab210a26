import {
  DailyBriefTab,
  FileItem,
  NoteItem,
  NotesTab,
  ShortcutsTab,
  TasksTab,
  type IconProps,
} from "../icons/icons.tsx";
import { itemKindOf } from "../../data/spaces/tabs.ts";

/** The icon that stands for a tab in bars, cards and dialogs. */
export function TabIcon({ tabId, ...props }: { tabId: string } & IconProps) {
  switch (tabId) {
    case "todo":
      return <TasksTab {...props} />;
    case "shortcuts":
      return <ShortcutsTab {...props} />;
    case "notes":
      return <NotesTab {...props} />;
    case "daily-brief":
      return <DailyBriefTab {...props} />;
  }
  return itemKindOf(tabId) === "file" ? <FileItem {...props} /> : <NoteItem {...props} />;
}
