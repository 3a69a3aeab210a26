// The ink side of a change page: a document removed on the service takes its strokes and
// their ops with it.

import type { FeedPart } from "../sync/change-feed.ts";
import type { Body } from "../sync/outbox.ts";

declare module "./change-set.ts" {
  interface ChangeKeys {
    /** Documents removed, with their ink. */
    deletedDocuments: true;
  }
}

export const documentInkFeed: FeedPart = {
  lists: ["deleted_documents"],
  async apply(db, lists) {
    const documents = Array.isArray(lists.deleted_documents)
      ? (lists.deleted_documents as Body[])
          .map((d) => d?.id)
          .filter((v): v is string => typeof v === "string")
      : [];
    for (const document of documents) {
      await db.write(
        "DELETE FROM ops WHERE stroke_id IN (SELECT id FROM strokes WHERE document_id = ?)",
        [document],
      );
      await db.write("DELETE FROM strokes WHERE document_id = ?", [document]);
    }
    return { deletedDocuments: documents };
  },
};
