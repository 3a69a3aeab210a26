// What the note kind announces in the store's change set.

import { unseenChanges } from "../store/change-set.ts";

declare module "../store/change-set.ts" {
  interface ChangeKeys {
    /** Spaces whose note list changed. */
    spaces: true;
    /** Notes removed. */
    deleted: true;
    /** Notes whose queued text the service accepted. */
    sent: true;
    /** Notes that entered conflict. */
    conflicts: true;
  }
}

unseenChanges("sent", "conflicts");
