// The tabs of opened files. Their content is still to come.

import { FileItem } from "../icons/icons.tsx";
import type { ItemTabKind } from "../tab-kinds/tab-kind.ts";

export const fileItem: ItemTabKind = {
  kind: "file",
  Icon: FileItem,
  Content: null,
};
