import type { IconProps } from "../icons/icons.tsx";
import { tabIcon } from "../tab-kinds/registry.ts";

/** The icon that stands for a tab in bars, cards and dialogs. */
export function TabIcon({ tabId, ...props }: { tabId: string } & IconProps) {
  const Icon = tabIcon(tabId);
  return <Icon {...props} />;
}
