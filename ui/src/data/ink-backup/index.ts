// The page's ink backup, started with the account's local copy: a daily backup at start, when
// the window gains focus and when the page becomes visible; sign-out backs up everything held
// (through the account part's `saveAll`).

import type { ApiClient } from "../api/client.ts";
import type { AccountParts } from "../session/account-parts.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import { InkBackup } from "./ink-backup.ts";
import { canCompress } from "./piece.ts";
import { inkBackupService } from "./service.ts";

export { InkBackup, localDay } from "./ink-backup.ts";
export { inkBackupService } from "./service.ts";

type Listening = Pick<EventTarget, "addEventListener" | "removeEventListener">;

export interface InkBackupWiring {
  copy: LocalCopy;
  api: ApiClient;
  parts: AccountParts;
  /** Where focus arrives. */
  window: Listening;
  /** Where visibility changes arrive. */
  document: Listening & { visibilityState: DocumentVisibilityState };
}

/** The running backup, or null where the web view offers no gzip streams. */
export function startInkBackup(wiring: InkBackupWiring): InkBackup | null {
  if (!canCompress()) return null;
  const backup = new InkBackup({ store: wiring.copy, service: inkBackupService(wiring.api) });
  const daily = () => void backup.backUp();
  const shown = () => {
    if (wiring.document.visibilityState === "visible") daily();
  };
  wiring.window.addEventListener("focus", daily);
  wiring.document.addEventListener("visibilitychange", shown);
  const removePart = wiring.parts.add({
    saveAll: () => backup.saveAll(),
    stop() {
      wiring.window.removeEventListener("focus", daily);
      wiring.document.removeEventListener("visibilitychange", shown);
      backup.stop();
      removePart();
    },
  });
  daily();
  return backup;
}
