// Folders, documents and annotations from the change feed, stored so that a page is applied
// whole. Rows waiting in the outbox for removed items are dropped, except the one being sent.

import type { FeedPart } from "../sync/change-feed.ts";
import "./material-changes.ts";
import {
  deleteAnnotations,
  deleteDocuments,
  deleteFolder,
  keyed,
  text,
  upsertAnnotations,
  upsertDocuments,
  upsertFolders,
} from "./material-records.ts";

/** The material lists of a change page. */
export const materialFeed: FeedPart = {
  lists: [
    "folders",
    "documents",
    "deleted_folders",
    "annotations",
    "deleted_documents",
    "deleted_annotations",
  ],
  async apply(db, page, inFlight) {
    const materials = await upsertFolders(db, page.folders);
    for (const space of await upsertDocuments(db, page.documents)) materials.add(space);
    const spaces = new Set<string>();
    for (const folder of keyed(page.deleted_folders)) {
      await deleteFolder(db, { id: folder.id, parent_id: text(folder.parent_id) }, inFlight);
      const space = text(folder.space_id);
      if (space) {
        materials.add(space);
        spaces.add(space);
      }
    }
    // Annotations before the documents' removal: one of a document removed in the same page
    // goes with it.
    const annotations = await upsertAnnotations(db, page.annotations);
    const deletedDocuments = keyed(page.deleted_documents).map((document) => document.id);
    for (const space of await deleteDocuments(db, deletedDocuments, inFlight)) materials.add(space);
    const goneAnnotations = keyed(page.deleted_annotations).map((annotation) => ({
      id: annotation.id,
      document_id: text(annotation.document_id),
    }));
    for (const document of await deleteAnnotations(db, goneAnnotations, inFlight)) {
      annotations.add(document);
    }
    return { materials, annotations, spaces };
  },
};
