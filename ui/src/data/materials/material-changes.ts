// What the material kind announces in the store's change set.

import "../notes/note-changes.ts";

declare module "../store/change-set.ts" {
  interface ChangeKeys {
    /** Spaces whose folders or documents changed. */
    materials: true;
    /** Documents whose annotations changed. */
    annotations: true;
    /** Documents removed. */
    deletedDocuments: true;
  }
}
