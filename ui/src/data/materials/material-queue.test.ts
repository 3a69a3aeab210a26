import { afterAll, describe, expect, it } from "vitest";
import { ApiError } from "../api/errors.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { changed } from "../store/change-set.ts";
import type { Body, KindHandler, OutboxRow, Sending } from "../sync/outbox.ts";
import { MaterialQueue, type MaterialKind, type MaterialService } from "./material-queue.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

const S = "space-1";
const OTHER = "space-2";

interface Stored {
  folders?: { id: string; parent_id?: string | null; space_id?: string; name?: string }[];
  documents?: { id: string; folder_id?: string | null; space_id?: string; updated_at?: string }[];
  annotations?: Body[];
  uploads?: { id: string; folder_id?: string | null; name?: string; at?: string }[];
  notes?: { id: string; folder_id: string | null }[];
  /** Rows already waiting: kind, Space, body. */
  outbox?: [string, string | null, Body][];
}

async function store(db: SqlDatabase, stored: Stored): Promise<void> {
  for (const folder of stored.folders ?? []) {
    const record = { space_id: S, parent_id: null, name: folder.id, ...folder };
    await db.execute("INSERT INTO folders (id, space_id, parent_id, body) VALUES (?, ?, ?, ?)", [
      record.id,
      record.space_id,
      record.parent_id,
      JSON.stringify(record),
    ]);
  }
  for (const document of stored.documents ?? []) {
    const record = { space_id: S, folder_id: null, ...document };
    await db.execute("INSERT INTO documents (id, space_id, folder_id, body) VALUES (?, ?, ?, ?)", [
      record.id,
      record.space_id,
      record.folder_id,
      JSON.stringify(record),
    ]);
  }
  for (const annotation of stored.annotations ?? []) {
    await db.execute("INSERT INTO annotations (id, document_id, body) VALUES (?, ?, ?)", [
      annotation.id as string,
      annotation.document_id as string,
      JSON.stringify(annotation),
    ]);
  }
  for (const upload of stored.uploads ?? []) {
    await db.execute(
      "INSERT INTO uploads (id, space_id, folder_id, name, size, content_type, at, failure)" +
        " VALUES (?, ?, ?, ?, 1, NULL, ?, NULL)",
      [upload.id, S, upload.folder_id ?? null, upload.name ?? "a.pdf", upload.at ?? "2030-01-01"],
    );
  }
  for (const note of stored.notes ?? []) {
    await db.execute("INSERT INTO notes (id, space_id, folder_id) VALUES (?, ?, ?)", [
      note.id,
      S,
      note.folder_id,
    ]);
  }
  for (const [kind, space, body] of stored.outbox ?? []) {
    await db.execute("INSERT INTO outbox (kind, space_id, body) VALUES (?, ?, ?)", [
      kind,
      space,
      JSON.stringify(body),
    ]);
  }
}

/** A queue over a filled copy; the outbox is a stand-in whose in-flight row the test sets. */
async function setUp(stored: Stored = {}, api: Partial<MaterialService> = {}) {
  const { copy, db } = await filledCopy(fixture);
  await copy.filled();
  await store(db, stored);
  const outbox: Sending & { inFlight: number | null; flushes: number } = {
    inFlight: null,
    flushes: 0,
    async flush() {
      this.flushes++;
    },
  };
  const queue = new MaterialQueue({ copy, api: api as MaterialService, outbox });
  const rows = async () =>
    (
      await db.select<{ kind: string; space_id: string | null; body: string }>(
        "SELECT kind, space_id, body FROM outbox ORDER BY seq",
      )
    ).map((row) => [row.kind, row.space_id, JSON.parse(row.body)]);
  return { copy, db, queue, outbox, rows };
}

const ANCHOR = {
  document_id: "d1",
  page: 2,
  quote: "q",
  prefix: "p",
  suffix: "s",
  start_offset: 3,
  end_offset: 4,
};
const STORED_ANNOTATION = {
  id: "a1",
  ...ANCHOR,
  text: "old",
  created_at: "2030-01-01T00:00:00.000Z",
  updated_at: "2030-01-02T00:00:00.000Z",
};

interface MergeCase {
  name: string;
  stored?: Stored;
  /** 1-based position in `stored.outbox` of the row being sent. */
  inFlight?: number;
  queue: [MaterialKind, string | null, Body][];
  outbox: [string, string | null, Body][];
  uploads?: { id: string; folder_id: string | null }[];
  notes?: { id: string; folder_id: string | null }[];
}

const MERGES: MergeCase[] = [
  {
    name: "two renames of a folder leave one row with the second name",
    stored: { folders: [{ id: "f1" }] },
    queue: [
      ["folder:rename", S, { id: "f1", space_id: S, name: "a", at: "1" }],
      ["folder:rename", S, { id: "f1", space_id: S, name: "b", at: "2" }],
    ],
    outbox: [["folder:rename", S, { id: "f1", space_id: S, name: "b", at: "2" }]],
  },
  {
    name: "a rename after a move merges into the earlier rename, not the move",
    stored: { folders: [{ id: "f1" }, { id: "p" }] },
    queue: [
      ["folder:rename", S, { id: "f1", space_id: S, name: "a", at: "1" }],
      ["folder:move", S, { id: "f1", space_id: S, parent_id: "p", at: "2" }],
      ["folder:rename", S, { id: "f1", space_id: S, name: "b", at: "3" }],
    ],
    outbox: [
      ["folder:rename", S, { id: "f1", space_id: S, name: "b", at: "3" }],
      ["folder:move", S, { id: "f1", space_id: S, parent_id: "p", at: "2" }],
    ],
  },
  {
    name: "changes of a folder not yet sent merge into its create",
    queue: [
      ["folder:create", S, { id: "f1", space_id: S, name: "a", parent_id: null, at: "1" }],
      ["folder:rename", S, { id: "f1", space_id: S, name: "b", at: "2" }],
      ["folder:move", S, { id: "f1", space_id: S, parent_id: "p", at: "3" }],
    ],
    outbox: [["folder:create", S, { id: "f1", space_id: S, name: "b", parent_id: "p", at: "3" }]],
  },
  {
    name: "a folder created and deleted before sending queues nothing; what it held goes to its parent",
    stored: {
      folders: [{ id: "p" }],
      documents: [{ id: "d1" }],
      uploads: [{ id: "u1" }],
      notes: [{ id: "n1", folder_id: null }],
    },
    queue: [
      ["folder:create", S, { id: "f1", space_id: S, name: "a", parent_id: "p", at: "1" }],
      ["folder:create", S, { id: "f2", space_id: S, name: "b", parent_id: "f1", at: "2" }],
      ["document:move", S, { id: "d1", space_id: S, folder_id: "f1", at: "3" }],
      ["document:move", S, { id: "u1", space_id: S, folder_id: "f1", at: "4" }],
      ["folder:delete", S, { id: "f1", space_id: S }],
    ],
    outbox: [
      ["folder:create", S, { id: "f2", space_id: S, name: "b", parent_id: "p", at: "2" }],
      ["document:move", S, { id: "d1", space_id: S, folder_id: "p", at: "3" }],
    ],
    uploads: [{ id: "u1", folder_id: "p" }],
  },
  {
    name: "a note created or moved into a folder deleted before sending goes to its parent",
    stored: {
      notes: [
        { id: "n1", folder_id: "f1" },
        { id: "n2", folder_id: null },
      ],
      outbox: [
        ["folder:create", S, { id: "f1", space_id: S, name: "a", parent_id: null, at: "1" }],
        ["note:create", null, { id: "n1", space_id: S, folder_id: "f1" }],
        ["note:move", S, { id: "n2", space_id: S, folder_id: "f1", at: "2" }],
      ],
    },
    queue: [["folder:delete", S, { id: "f1", space_id: S }]],
    outbox: [
      ["note:create", null, { id: "n1", space_id: S, folder_id: null }],
      ["note:move", S, { id: "n2", space_id: S, folder_id: null, at: "2" }],
    ],
    notes: [
      { id: "n1", folder_id: null },
      { id: "n2", folder_id: null },
    ],
  },
  {
    name: "deleting drops the item's waiting changes, and a change after the delete is dropped",
    stored: { folders: [{ id: "f1" }, { id: "f2" }] },
    queue: [
      ["folder:rename", S, { id: "f1", space_id: S, name: "a", at: "1" }],
      ["folder:rename", S, { id: "f2", space_id: S, name: "other", at: "1" }],
      ["folder:move", S, { id: "f1", space_id: S, parent_id: null, at: "2" }],
      ["folder:delete", S, { id: "f1", space_id: S }],
      ["folder:rename", S, { id: "f1", space_id: S, name: "b", at: "3" }],
    ],
    outbox: [
      ["folder:rename", S, { id: "f2", space_id: S, name: "other", at: "1" }],
      ["folder:delete", S, { id: "f1", space_id: S }],
    ],
  },
  {
    name: "the row being sent is neither merged into nor dropped",
    stored: {
      folders: [{ id: "f1" }],
      outbox: [["folder:rename", S, { id: "f1", space_id: S, name: "a", at: "1" }]],
    },
    inFlight: 1,
    queue: [
      ["folder:rename", S, { id: "f1", space_id: S, name: "b", at: "2" }],
      ["folder:rename", S, { id: "f1", space_id: S, name: "c", at: "3" }],
      ["folder:delete", S, { id: "f1", space_id: S }],
    ],
    outbox: [
      ["folder:rename", S, { id: "f1", space_id: S, name: "a", at: "1" }],
      ["folder:delete", S, { id: "f1", space_id: S }],
    ],
  },
  {
    name: "a folder whose create is being sent is deleted after it",
    stored: {
      outbox: [
        ["folder:create", S, { id: "f1", space_id: S, name: "a", parent_id: null, at: "1" }],
      ],
    },
    inFlight: 1,
    queue: [["folder:delete", S, { id: "f1", space_id: S }]],
    outbox: [
      ["folder:create", S, { id: "f1", space_id: S, name: "a", parent_id: null, at: "1" }],
      ["folder:delete", S, { id: "f1", space_id: S }],
    ],
  },
  {
    name: "deleting a document drops its waiting moves and annotation rows",
    stored: {
      documents: [{ id: "d1" }],
      outbox: [
        ["annotation:create", S, { id: "a9", document_id: "d1", text: "x", at: "1" }],
        ["annotation:create", S, { id: "a8", document_id: "d2", text: "y", at: "1" }],
      ],
    },
    queue: [
      ["document:move", S, { id: "d1", space_id: S, folder_id: "f", at: "2" }],
      ["document:move", S, { id: "d1", space_id: S, folder_id: null, at: "3" }],
      ["document:delete", S, { id: "d1", space_id: S }],
    ],
    outbox: [
      ["annotation:create", S, { id: "a8", document_id: "d2", text: "y", at: "1" }],
      ["document:delete", S, { id: "d1", space_id: S }],
    ],
  },
  {
    name: "moving an uploading document changes only its upload",
    stored: { uploads: [{ id: "u1" }] },
    queue: [["document:move", S, { id: "u1", space_id: S, folder_id: "f1", at: "1" }]],
    outbox: [],
    uploads: [{ id: "u1", folder_id: "f1" }],
  },
  {
    name: "deleting an uploading document removes the upload and its waiting annotations",
    stored: {
      uploads: [{ id: "u1" }, { id: "u2" }],
      outbox: [
        ["annotation:create", S, { id: "a1", document_id: "u1", text: "x", at: "1" }],
        ["annotation:create", S, { id: "a2", document_id: "u2", text: "y", at: "1" }],
      ],
    },
    queue: [["document:delete", S, { id: "u1", space_id: S }]],
    outbox: [["annotation:create", S, { id: "a2", document_id: "u2", text: "y", at: "1" }]],
    uploads: [{ id: "u2", folder_id: null }],
  },
  {
    name: "an annotation's Space is its document's, stored or uploading, else none",
    stored: { documents: [{ id: "d1", space_id: OTHER }], uploads: [{ id: "u1" }] },
    queue: [
      ["annotation:create", null, { id: "a1", document_id: "d1", text: "x", at: "1" }],
      ["annotation:create", null, { id: "a2", document_id: "u1", text: "y", at: "1" }],
      ["annotation:create", null, { id: "a3", document_id: "nowhere", text: "z", at: "1" }],
    ],
    outbox: [
      ["annotation:create", OTHER, { id: "a1", document_id: "d1", text: "x", at: "1" }],
      ["annotation:create", S, { id: "a2", document_id: "u1", text: "y", at: "1" }],
      ["annotation:create", null, { id: "a3", document_id: "nowhere", text: "z", at: "1" }],
    ],
  },
  {
    name: "an edit of a stored annotation carries its highlight; a second edit merges into it",
    stored: { documents: [{ id: "d1" }], annotations: [STORED_ANNOTATION] },
    queue: [
      ["annotation:update", null, { id: "a1", document_id: "d1", text: "x", at: "1" }],
      ["annotation:update", null, { id: "a1", document_id: "d1", text: "y", at: "2" }],
    ],
    outbox: [
      [
        "annotation:update",
        S,
        { id: "a1", document_id: "d1", text: "y", at: "2", highlight: ANCHOR },
      ],
    ],
  },
  {
    name: "an edit of an annotation this copy does not hold carries no highlight",
    stored: { documents: [{ id: "d1" }] },
    queue: [["annotation:update", null, { id: "a1", document_id: "d1", text: "x", at: "1" }]],
    outbox: [["annotation:update", S, { id: "a1", document_id: "d1", text: "x", at: "1" }]],
  },
  {
    name: "an edit of an annotation not yet sent merges into its create",
    stored: { documents: [{ id: "d1" }] },
    queue: [
      ["annotation:create", null, { id: "a1", ...ANCHOR, text: "x", at: "1" }],
      ["annotation:update", null, { id: "a1", document_id: "d1", text: "y", at: "2" }],
    ],
    outbox: [["annotation:create", S, { id: "a1", ...ANCHOR, text: "y", at: "2" }]],
  },
  {
    name: "deleting a stored annotation says which version it saw; an unknown one saw none",
    stored: { documents: [{ id: "d1" }], annotations: [STORED_ANNOTATION] },
    queue: [
      ["annotation:update", null, { id: "a1", document_id: "d1", text: "x", at: "1" }],
      ["annotation:delete", null, { id: "a1", document_id: "d1" }],
      ["annotation:delete", null, { id: "a2", document_id: "d1" }],
    ],
    outbox: [
      ["annotation:delete", S, { id: "a1", document_id: "d1", seen: STORED_ANNOTATION.updated_at }],
      ["annotation:delete", S, { id: "a2", document_id: "d1", seen: null }],
    ],
  },
  {
    name: "an annotation created and deleted before sending queues nothing",
    stored: { documents: [{ id: "d1" }] },
    queue: [
      ["annotation:create", null, { id: "a1", ...ANCHOR, text: "x", at: "1" }],
      ["annotation:update", null, { id: "a1", document_id: "d1", text: "y", at: "2" }],
      ["annotation:delete", null, { id: "a1", document_id: "d1" }],
    ],
    outbox: [],
  },
];

describe("queueMaterial", () => {
  it.each(MERGES)("$name", async (merge) => {
    const { db, queue, outbox, rows } = await setUp(merge.stored);
    outbox.inFlight = merge.inFlight ?? null;
    for (const [kind, space, body] of merge.queue) {
      expect(await queue.queueMaterial(kind, space, body)).toBe(true);
    }
    expect(await rows()).toEqual(merge.outbox);
    if (merge.uploads) {
      expect(await db.select("SELECT id, folder_id FROM uploads ORDER BY id")).toEqual(
        merge.uploads,
      );
    }
    if (merge.notes) {
      expect(await db.select("SELECT id, folder_id FROM notes ORDER BY id")).toEqual(merge.notes);
    }
    expect(outbox.flushes).toBe(merge.queue.length);
  });

  it("announces an uploading document deleted, which nothing will be sent for", async () => {
    const { copy, queue } = await setUp({ uploads: [{ id: "u1" }], documents: [{ id: "d1" }] });
    const gone: string[][] = [];
    copy.onChange((change) => gone.push([...changed(change, "deletedDocuments")]));
    await queue.queueMaterial("document:move", S, { id: "u1", space_id: S, folder_id: null });
    await queue.queueMaterial("document:delete", S, { id: "d1", space_id: S });
    expect(gone).toEqual([]);
    await queue.queueMaterial("document:delete", S, { id: "u1", space_id: S });
    expect(gone).toEqual([["u1"]]);
  });

  it("refuses while the copy is not filled, and a body without an id", async () => {
    const { copy } = await fixture.copy(fixture.name());
    const outbox = { inFlight: null, flush: async () => {} };
    const queue = new MaterialQueue({ copy, api: {} as MaterialService, outbox });
    const body = { id: "f1", space_id: S, name: "a", parent_id: null, at: "1" };
    expect(await queue.queueMaterial("folder:create", S, body)).toBe(false);
    expect(await queue.materials(S)).toBeNull();
    expect(await queue.annotations("d1")).toBeNull();

    const filled = await setUp();
    expect(await filled.queue.queueMaterial("folder:create", S, { ...body, id: 7 })).toBe(false);
    expect(await filled.rows()).toEqual([]);
  });
});

interface OverlayCase {
  name: string;
  stored: Stored;
  /** What `materials(S)` shows: folders as [id, parent_id, name], documents as [id, folder_id]. */
  folders: [string, string | null, unknown][];
  documents: [string, string | null][];
}

const OVERLAYS: OverlayCase[] = [
  {
    name: "stored rows take their folder from the column; other Spaces stay out",
    stored: {
      folders: [
        { id: "f1", name: "F" },
        { id: "x", space_id: OTHER },
      ],
      documents: [
        { id: "d1", folder_id: "f1" },
        { id: "dx", space_id: OTHER },
      ],
    },
    folders: [["f1", null, "F"]],
    documents: [["d1", "f1"]],
  },
  {
    name: "waiting creates, renames and moves show in order",
    stored: {
      folders: [{ id: "f1", name: "F" }],
      documents: [{ id: "d1" }],
      outbox: [
        ["folder:create", S, { id: "f2", space_id: S, name: "N", parent_id: null, at: "1" }],
        ["folder:rename", S, { id: "f1", space_id: S, name: "G", at: "2" }],
        ["folder:move", S, { id: "f1", space_id: S, parent_id: "f2", at: "3" }],
        ["document:move", S, { id: "d1", space_id: S, folder_id: "f2", at: "4" }],
        ["folder:rename", OTHER, { id: "f1", space_id: OTHER, name: "elsewhere", at: "5" }],
      ],
    },
    folders: [
      ["f1", "f2", "G"],
      ["f2", null, "N"],
    ],
    documents: [["d1", "f2"]],
  },
  {
    name: "a waiting folder delete hands its folders and documents to its parent",
    stored: {
      folders: [{ id: "top" }, { id: "f1", parent_id: "top" }, { id: "f2", parent_id: "f1" }],
      documents: [{ id: "d1", folder_id: "f1" }],
      outbox: [["folder:delete", S, { id: "f1", space_id: S }]],
    },
    folders: [
      ["top", null, "top"],
      ["f2", "top", "f2"],
    ],
    documents: [["d1", "top"]],
  },
  {
    name: "a waiting document delete hides it; changes of absent items change nothing",
    stored: {
      documents: [{ id: "d1" }, { id: "d2" }],
      outbox: [
        ["document:delete", S, { id: "d1", space_id: S }],
        ["document:move", S, { id: "ghost", space_id: S, folder_id: null, at: "1" }],
        ["folder:rename", S, { id: "ghost", space_id: S, name: "x", at: "1" }],
      ],
    },
    folders: [],
    documents: [["d2", null]],
  },
  {
    name: "a folder or document in a folder that is not there shows at the top",
    stored: {
      folders: [{ id: "f1", parent_id: "gone" }],
      documents: [{ id: "d1", folder_id: "gone" }],
    },
    folders: [["f1", null, "f1"]],
    documents: [["d1", null]],
  },
  {
    name: "documents come newest first, those without a time last, uploads among them",
    stored: {
      documents: [
        { id: "old", updated_at: "2030-01-01" },
        { id: "none" },
        { id: "new", updated_at: "2030-03-01" },
      ],
      uploads: [{ id: "u1", at: "2030-02-01" }],
    },
    folders: [],
    documents: [
      ["new", null],
      ["u1", null],
      ["old", null],
      ["none", null],
    ],
  },
];

describe("materials", () => {
  it.each(OVERLAYS)("$name", async (overlay) => {
    const { queue } = await setUp(overlay.stored);
    const materials = await queue.materials(S);
    expect(materials?.folders.map((f) => [f.id, f.parent_id, f.name])).toEqual(overlay.folders);
    expect(materials?.documents.map((d) => [d.id, d.folder_id])).toEqual(overlay.documents);
  });

  it.each([
    ["Report.Final.PDF", "pdf"],
    ["README", ""],
    ["photo.", ""],
  ])("shows the upload %s in its uploading form with type %j", async (name, type) => {
    const { db, queue } = await setUp({ uploads: [{ id: "u1", name, at: "2030-01-01T10:00" }] });
    await db.execute("UPDATE uploads SET failure = 'Too big.'");
    expect((await queue.materials(S))?.documents).toEqual([
      {
        id: "u1",
        space_id: S,
        name,
        type,
        folder_id: null,
        has_thumbnail: false,
        updated_at: "2030-01-01T10:00",
        uploading: true,
        failure: "Too big.",
      },
    ]);
  });
});

interface AnnotationOverlayCase {
  name: string;
  outbox: [string, Body][];
  shown: Body[];
}

const ANNOTATION_OVERLAYS: AnnotationOverlayCase[] = [
  {
    name: "the stored annotation as it is",
    outbox: [],
    shown: [STORED_ANNOTATION],
  },
  {
    name: "a create adds the annotation with its time as created_at",
    outbox: [["annotation:create", { id: "a2", ...ANCHOR, text: "new", at: "2030-05-01" }]],
    shown: [
      STORED_ANNOTATION,
      { id: "a2", ...ANCHOR, text: "new", created_at: "2030-05-01", updated_at: null },
    ],
  },
  {
    name: "an edit sets the text; a delete removes it",
    outbox: [
      ["annotation:update", { id: "a1", document_id: "d1", text: "edited", at: "1" }],
      ["annotation:create", { id: "a2", ...ANCHOR, text: "new", at: "2" }],
      ["annotation:delete", { id: "a2", document_id: "d1" }],
    ],
    shown: [{ ...STORED_ANNOTATION, text: "edited" }],
  },
  {
    name: "an edit of an absent annotation shows it from its highlight, without one not at all",
    outbox: [
      ["annotation:delete", { id: "a1", document_id: "d1" }],
      ["annotation:update", { id: "a3", document_id: "d1", text: "back", highlight: ANCHOR }],
      ["annotation:update", { id: "a4", document_id: "d1", text: "lost" }],
    ],
    shown: [{ id: "a3", ...ANCHOR, text: "back", created_at: null, updated_at: null }],
  },
  {
    name: "rows of other documents change nothing",
    outbox: [
      ["annotation:delete", { id: "a1", document_id: "d2" }],
      ["annotation:create", { id: "a5", document_id: "d2", text: "x", at: "1" }],
    ],
    shown: [STORED_ANNOTATION],
  },
];

describe("annotations", () => {
  it.each(ANNOTATION_OVERLAYS)("$name", async (overlay) => {
    const { queue } = await setUp({
      annotations: [STORED_ANNOTATION],
      outbox: overlay.outbox.map(([kind, body]) => [kind, S, body]),
    });
    expect(await queue.annotations("d1")).toEqual(overlay.shown);
  });
});

describe("sent and refused", () => {
  const row = (kind: string, body: Body): OutboxRow => ({
    seq: 1000,
    kind,
    note_id: null,
    space_id: S,
    body: JSON.stringify(body),
  });

  async function handlerFor(kind: MaterialKind, stored: Stored = {}) {
    const context = await setUp(stored);
    const handler = new Map(context.queue.handlers()).get(kind) as KindHandler;
    return { ...context, handler };
  }

  it("a sent folder delete hands what it held, here and waiting, to its stored parent", async () => {
    const { db, handler, rows } = await handlerFor("folder:delete", {
      folders: [{ id: "top" }, { id: "f1", parent_id: "top" }, { id: "f2", parent_id: "f1" }],
      documents: [{ id: "d1", folder_id: "f1" }],
      notes: [{ id: "n1", folder_id: "f1" }],
      uploads: [{ id: "u1", folder_id: "f1" }],
      outbox: [
        ["folder:rename", S, { id: "f1", space_id: S, name: "late", at: "1" }],
        ["document:move", S, { id: "d9", space_id: S, folder_id: "f1", at: "2" }],
        ["folder:create", S, { id: "f3", space_id: S, name: "c", parent_id: "f1", at: "3" }],
      ],
    });
    const body = { id: "f1", space_id: S };
    const change = await handler.sent(db, body, null, row("folder:delete", body));
    expect(change).toEqual({ materials: [S], spaces: [S] });
    expect(await db.select("SELECT id, parent_id FROM folders ORDER BY id")).toEqual([
      { id: "f2", parent_id: "top" },
      { id: "top", parent_id: null },
    ]);
    expect(await db.select("SELECT folder_id FROM documents")).toEqual([{ folder_id: "top" }]);
    expect(await db.select("SELECT folder_id FROM notes")).toEqual([{ folder_id: "top" }]);
    expect(await db.select("SELECT folder_id FROM uploads")).toEqual([{ folder_id: "top" }]);
    expect(await rows()).toEqual([
      ["document:move", S, { id: "d9", space_id: S, folder_id: "top", at: "2" }],
      ["folder:create", S, { id: "f3", space_id: S, name: "c", parent_id: "top", at: "3" }],
    ]);
  });

  it("a sent document delete takes its annotations and waiting rows along", async () => {
    const { db, handler, rows } = await handlerFor("document:delete", {
      documents: [{ id: "d1" }],
      annotations: [STORED_ANNOTATION],
      outbox: [["annotation:update", S, { id: "a1", document_id: "d1", text: "x", at: "1" }]],
    });
    const body = { id: "d1", space_id: S };
    const change = await handler.sent(db, body, null, row("document:delete", body));
    expect(change).toEqual({ materials: new Set([S]), deletedDocuments: ["d1"] });
    expect(await db.select("SELECT id FROM documents")).toEqual([]);
    expect(await db.select("SELECT id FROM annotations")).toEqual([]);
    expect(await rows()).toEqual([]);
  });

  interface RefusalCase {
    name: string;
    kind: MaterialKind;
    status: number;
    /** What stays of the item's other waiting rows. */
    left: string[];
    change: Body;
  }

  const REFUSALS: RefusalCase[] = [
    {
      name: "a refused create takes every other change of the item along",
      kind: "folder:create",
      status: 422,
      left: [],
      change: { materials: [S] },
    },
    {
      name: "a change of a gone item (404) drops its other changes but keeps its delete",
      kind: "folder:rename",
      status: 404,
      left: ["folder:delete"],
      change: { materials: [S] },
    },
    {
      name: "any other refusal leaves the item's other changes waiting",
      kind: "folder:move",
      status: 422,
      left: ["folder:rename", "folder:delete"],
      change: { materials: [S] },
    },
    {
      name: "a refused annotation change names its document",
      kind: "annotation:update",
      status: 404,
      left: ["annotation:delete"],
      change: { annotations: ["d1"] },
    },
  ];

  it.each(REFUSALS)("$name", async (refusal) => {
    const family = refusal.kind.split(":")[0];
    const item = { id: "x1", space_id: S, document_id: "d1" };
    const others =
      family === "folder"
        ? ["folder:rename", "folder:delete"]
        : ["annotation:update", "annotation:delete"];
    const { db, handler, rows } = await handlerFor(refusal.kind, {
      outbox: [
        ...others.map((kind): [string, string, Body] => [kind, S, item]),
        [`${family}:rename`, S, { ...item, id: "someone-else" }],
      ],
    });
    const error = new ApiError("No", { status: refusal.status });
    const change = await handler.refused(db, item, error, row(refusal.kind, item));
    expect(change).toEqual(refusal.change);
    const left = (await rows()).filter(([, , body]) => body.id === "x1").map(([kind]) => kind);
    expect(left).toEqual(refusal.left);
    expect((await rows()).filter(([, , body]) => body.id === "someone-else")).toHaveLength(1);
  });

  it("a folder whose create was refused hands what waits to go into it to its parent", async () => {
    const { db, handler, rows } = await handlerFor("folder:create", {
      uploads: [{ id: "u1", folder_id: "f1" }],
      outbox: [
        ["folder:create", S, { id: "f2", space_id: S, name: "c", parent_id: "f1", at: "2" }],
        ["document:move", S, { id: "d1", space_id: S, folder_id: "f1", at: "3" }],
      ],
    });
    const body = { id: "f1", space_id: S, name: "a", parent_id: "top", at: "1" };
    await handler.refused(
      db,
      body,
      new ApiError("No", { status: 422 }),
      row("folder:create", body),
    );
    expect(await rows()).toEqual([
      ["folder:create", S, { id: "f2", space_id: S, name: "c", parent_id: "top", at: "2" }],
      ["document:move", S, { id: "d1", space_id: S, folder_id: "top", at: "3" }],
    ]);
    expect(await db.select("SELECT folder_id FROM uploads")).toEqual([{ folder_id: "top" }]);
  });

  it.each([
    ["folder:delete", "deleteFolder"],
    ["document:delete", "deleteDocument"],
    ["annotation:delete", "deleteAnnotation"],
  ] as const)("%s counts a 404 as done and fails on anything else", async (kind, method) => {
    let status = 404;
    const api = {
      [method]: async () => {
        throw new ApiError("No", { status });
      },
    };
    const { queue } = await setUp({}, api);
    const handler = new Map(queue.handlers()).get(kind) as KindHandler;
    await expect(handler.send({ id: "x1", document_id: "d1" })).resolves.toBeNull();
    status = 500;
    await expect(handler.send({ id: "x1", document_id: "d1" })).rejects.toMatchObject({
      status: 500,
    });
  });
});

interface PushCase {
  name: string;
  stored: Stored;
  event: Body;
  change: Body;
  check: (db: SqlDatabase) => Promise<unknown>;
  expected: unknown;
}

const PUSHES: PushCase[] = [
  {
    name: "a folder is upserted",
    stored: { folders: [{ id: "f1", name: "old" }] },
    event: {
      type: "folder",
      event: "updated",
      space_id: S,
      folder: { id: "f1", space_id: S, parent_id: null, name: "new" },
    },
    change: { materials: new Set([S]) },
    check: (db) => db.select("SELECT id, json_extract(body, '$.name') AS name FROM folders"),
    expected: [{ id: "f1", name: "new" }],
  },
  {
    name: "a deleted folder hands what it held to the event's parent",
    stored: {
      folders: [{ id: "top" }, { id: "f1", parent_id: "top" }],
      documents: [{ id: "d1", folder_id: "f1" }],
    },
    event: { type: "folder", event: "deleted", space_id: S, id: "f1", parent_id: "top" },
    change: { materials: [S], spaces: [S] },
    check: (db) => db.select("SELECT id, folder_id FROM documents"),
    expected: [{ id: "d1", folder_id: "top" }],
  },
  {
    name: "created documents come as a list",
    stored: {},
    event: {
      type: "document",
      event: "created",
      space_id: S,
      documents: [
        { id: "d1", space_id: S, folder_id: null },
        { id: "d2", space_id: S, folder_id: null },
      ],
    },
    change: { materials: new Set([S]) },
    check: (db) => db.select("SELECT id FROM documents ORDER BY id"),
    expected: [{ id: "d1" }, { id: "d2" }],
  },
  {
    name: "an updated document is upserted",
    stored: { documents: [{ id: "d1" }] },
    event: {
      type: "document",
      event: "updated",
      space_id: S,
      document: { id: "d1", space_id: S, folder_id: "f9" },
    },
    change: { materials: new Set([S]) },
    check: (db) => db.select("SELECT id, folder_id FROM documents"),
    expected: [{ id: "d1", folder_id: "f9" }],
  },
  {
    name: "a deleted document goes with its annotations",
    stored: { documents: [{ id: "d1" }], annotations: [STORED_ANNOTATION] },
    event: { type: "document", event: "deleted", space_id: S, id: "d1" },
    change: { materials: new Set([S]), deletedDocuments: ["d1"] },
    check: (db) => db.select("SELECT id FROM annotations"),
    expected: [],
  },
  {
    name: "an annotation is upserted",
    stored: {},
    event: {
      type: "annotation",
      event: "created",
      space_id: S,
      document_id: "d1",
      annotation: STORED_ANNOTATION,
    },
    change: { annotations: new Set(["d1"]) },
    check: (db) => db.select("SELECT id, document_id FROM annotations"),
    expected: [{ id: "a1", document_id: "d1" }],
  },
  {
    name: "a deleted annotation drops its waiting delete but keeps a waiting edit",
    stored: {
      annotations: [STORED_ANNOTATION],
      outbox: [
        ["annotation:update", S, { id: "a1", document_id: "d1", text: "x", highlight: ANCHOR }],
        ["annotation:delete", S, { id: "a1", document_id: "d1" }],
      ],
    },
    event: { type: "annotation", event: "deleted", space_id: S, document_id: "d1", id: "a1" },
    change: { annotations: new Set(["d1"]) },
    check: (db) => db.select("SELECT kind FROM outbox"),
    expected: [{ kind: "annotation:update" }],
  },
  {
    name: "another type changes nothing",
    stored: {},
    event: { type: "calendar", event: "updated" },
    change: {},
    check: (db) => db.select("SELECT id FROM folders"),
    expected: [],
  },
];

describe("takeMaterialPush", () => {
  it.each(PUSHES)("$name", async (push) => {
    const { db, queue } = await setUp(push.stored);
    expect(await queue.takeMaterialPush(push.event)).toEqual(push.change);
    expect(await push.check(db)).toEqual(push.expected);
  });
});
