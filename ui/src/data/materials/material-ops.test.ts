import { afterAll, describe, expect, it } from "vitest";
import { ApiError } from "../api/errors.ts";
import { changeSetOf, emptyChangeSet, type ChangeSet } from "../store/change-set.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { MaterialOps, type AnnotationFields, type MaterialDirect } from "./material-ops.ts";
import { MaterialQueue, type MaterialService } from "./material-queue.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

const S = "space-1";
const ORIGIN = "this-page";
const NOW = Date.parse("2030-06-01T12:00:00.000Z");
const AT = new Date(NOW).toISOString();

const METHODS = [
  "listFolders",
  "listDocuments",
  "listAnnotations",
  "createFolder",
  "updateFolder",
  "deleteFolder",
  "moveDocument",
  "deleteDocument",
  "createAnnotation",
  "updateAnnotation",
  "deleteAnnotation",
] as const;

/** The service as a recording: lists answer one record, writes answer `{ id: "answer" }`. */
function recordingService() {
  const calls: unknown[][] = [];
  let failure: unknown = null;
  const api = Object.fromEntries(
    METHODS.map((method) => [
      method,
      async (...args: unknown[]) => {
        calls.push([method, ...args]);
        if (failure) throw failure;
        return method.startsWith("list") ? [{ id: "from-service" }] : { id: "answer" };
      },
    ]),
  ) as unknown as MaterialDirect & MaterialService;
  return {
    api,
    calls,
    failWith(error: unknown) {
      failure = error;
    },
  };
}

type CopyKind = "none" | "not filled" | "filled";

async function setUp(kind: CopyKind) {
  const service = recordingService();
  const opened =
    kind === "filled"
      ? await filledCopy(fixture)
      : kind === "not filled"
        ? await fixture.copy(fixture.name())
        : null;
  const copy: LocalCopy | null = opened?.copy ?? null;
  await copy?.filled();
  const queue = copy
    ? new MaterialQueue({
        copy,
        api: service.api,
        outbox: { inFlight: null, flush: async () => {} },
      })
    : null;
  let ids = 0;
  const ops = new MaterialOps({
    api: service.api,
    copy,
    queue,
    origin: ORIGIN,
    now: () => NOW,
    newId: () => `new-${++ids}`,
  });
  const told: string[] = [];
  for (const space of [S, "space-2"]) ops.onMaterials(space, () => told.push(`materials ${space}`));
  for (const doc of ["d1", "d2"]) ops.onAnnotations(doc, () => told.push(`annotations ${doc}`));
  const outbox = async () =>
    (await opened!.db.select<{ kind: string }>("SELECT kind FROM outbox ORDER BY seq")).map(
      (row) => row.kind,
    );
  return { ...service, copy, db: opened?.db, queue, ops, told, outbox };
}

const FIELDS: AnnotationFields = {
  page: 1,
  quote: "q",
  prefix: "p",
  suffix: "s",
  start_offset: 1,
  end_offset: 2,
  text: "note",
};

interface OperationCase {
  name: string;
  run: (ops: MaterialOps) => Promise<unknown>;
  /** The service call made without a usable copy. */
  direct: unknown[];
  /** The row queued on a filled copy. */
  queued: string;
  told: string;
}

const OPERATIONS: OperationCase[] = [
  {
    name: "create a folder",
    run: (ops) => ops.createFolder(S, "F", "p1"),
    direct: ["createFolder", S, { id: "new-1", name: "F", parent_id: "p1", at: AT }],
    queued: "folder:create",
    told: `materials ${S}`,
  },
  {
    name: "rename a folder",
    run: (ops) => ops.renameFolder(S, "f1", "G"),
    direct: ["updateFolder", "f1", { name: "G", at: AT }],
    queued: "folder:rename",
    told: `materials ${S}`,
  },
  {
    name: "move a folder",
    run: (ops) => ops.moveFolder(S, "f1", null),
    direct: ["updateFolder", "f1", { parent_id: null, at: AT }],
    queued: "folder:move",
    told: `materials ${S}`,
  },
  {
    name: "delete a folder",
    run: (ops) => ops.deleteFolder(S, "f1"),
    direct: ["deleteFolder", "f1"],
    queued: "folder:delete",
    told: `materials ${S}`,
  },
  {
    name: "move a document",
    run: (ops) => ops.moveDocument(S, "d1", "f1"),
    direct: ["moveDocument", "d1", "f1", AT],
    queued: "document:move",
    told: `materials ${S}`,
  },
  {
    name: "delete a document",
    run: (ops) => ops.deleteDocument(S, "d1"),
    direct: ["deleteDocument", "d1"],
    queued: "document:delete",
    told: `materials ${S}`,
  },
  {
    name: "create an annotation",
    run: (ops) => ops.createAnnotation("d1", FIELDS),
    direct: ["createAnnotation", { id: "new-1", document_id: "d1", ...FIELDS, at: AT }],
    queued: "annotation:create",
    told: "annotations d1",
  },
  {
    name: "edit an annotation",
    run: (ops) => ops.updateAnnotation("d1", "a1", "new text"),
    direct: ["updateAnnotation", "a1", { text: "new text", highlight: null, at: AT }],
    queued: "annotation:update",
    told: "annotations d1",
  },
  {
    name: "delete an annotation",
    run: (ops) => ops.deleteAnnotation("d1", "a1"),
    direct: ["deleteAnnotation", "a1"],
    queued: "annotation:delete",
    told: "annotations d1",
  },
];

describe("material operations", () => {
  it.each(
    OPERATIONS.flatMap((op) => (["none", "not filled"] as const).map((kind) => ({ ...op, kind }))),
  )("$name without a usable copy ($kind) calls the service and tells the listeners", async (op) => {
    const { ops, calls, told } = await setUp(op.kind);
    await op.run(ops);
    expect(calls).toEqual([op.direct]);
    expect(told).toEqual([op.told]);
  });

  it.each(OPERATIONS)("$name on a filled copy queues and tells the listeners", async (op) => {
    const { ops, calls, told, outbox } = await setUp("filled");
    await op.run(ops);
    expect(calls).toEqual([]);
    expect(await outbox()).toEqual([op.queued]);
    expect(told).toEqual([op.told]);
  });

  it("gives back what the copy now shows of a queued folder or annotation", async () => {
    const { ops, db } = await setUp("filled");
    await db!.execute("INSERT INTO documents (id, space_id, body) VALUES ('d1', ?, ?)", [
      S,
      JSON.stringify({ id: "d1", space_id: S }),
    ]);
    expect(await ops.createFolder(S, "F", null)).toEqual({
      id: "new-1",
      space_id: S,
      parent_id: null,
      name: "F",
      created_at: AT,
    });
    const created = await ops.createAnnotation("d1", FIELDS);
    expect(created).toMatchObject({ id: "new-2", text: "note", created_at: AT, updated_at: null });
    expect(await ops.updateAnnotation("d1", "new-2", "changed")).toMatchObject({
      id: "new-2",
      text: "changed",
    });
  });

  it.each([
    ["deleteFolder", (ops: MaterialOps) => ops.deleteFolder(S, "f1")],
    ["deleteDocument", (ops: MaterialOps) => ops.deleteDocument(S, "d1")],
    ["deleteAnnotation", (ops: MaterialOps) => ops.deleteAnnotation("d1", "a1")],
  ])(
    "a direct %s of something already gone is done; other failures reach the caller",
    async (_, run) => {
      const { ops, failWith, told } = await setUp("none");
      failWith(new ApiError("Not found", { status: 404 }));
      await expect(run(ops)).resolves.toBeUndefined();
      expect(told).toHaveLength(1);
      failWith(new ApiError("Broken", { status: 500 }));
      await expect(run(ops)).rejects.toMatchObject({ status: 500 });
      expect(told).toHaveLength(1);
    },
  );
});

describe("reads", () => {
  it("a filled copy answers with waiting changes shown; the service is not asked", async () => {
    const { ops, calls } = await setUp("filled");
    await ops.createFolder(S, "F", null);
    expect((await ops.folders(S)).map((folder) => folder.id)).toEqual(["new-1"]);
    expect(await ops.documents(S)).toEqual([]);
    expect(await ops.annotations("d1")).toEqual([]);
    expect(calls).toEqual([]);
  });

  it.each([
    ["documents", "listDocuments", `documents:${S}`, (ops: MaterialOps) => ops.documents(S)],
    ["folders", "listFolders", `folders:${S}`, (ops: MaterialOps) => ops.folders(S)],
    [
      "annotations",
      "listAnnotations",
      "annotations:d1",
      (ops: MaterialOps) => ops.annotations("d1"),
    ],
  ])(
    "%s of a copy not filled come from the service, remembered for offline reading",
    async (_, method, key, read) => {
      const { ops, calls, copy, failWith } = await setUp("not filled");
      expect(await read(ops)).toEqual([{ id: "from-service" }]);
      expect(calls.map(([name]) => name)).toEqual([method]);
      expect(await copy!.recall(key)).toEqual([{ id: "from-service" }]);
      failWith(new TypeError("fetch failed"));
      expect(await read(ops)).toEqual([{ id: "from-service" }]);
    },
  );

  /** Holds the store chain until released, so reads queue behind it. */
  function holdStore(copy: LocalCopy) {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    void copy.run(undefined, () => held);
    return release;
  }

  const storeReads = (queries: string[]) =>
    queries.filter((query) => query.startsWith("SELECT parent_id, body FROM folders")).length;

  it("concurrent reads of one Space share a store read until it settles", async () => {
    const { copy, queries } = await filledCopy(fixture);
    await copy.filled();
    const outbox = { inFlight: null, flush: async () => {} };
    const queue = new MaterialQueue({ copy, api: {} as MaterialService, outbox });
    const ops = new MaterialOps({ api: {} as MaterialDirect, copy, queue, origin: ORIGIN });

    const release = holdStore(copy);
    const reads = [ops.documents(S), ops.folders(S), ops.documents(S)];
    release();
    await Promise.all(reads);
    expect(storeReads(queries)).toBe(1);

    await ops.folders(S);
    expect(storeReads(queries)).toBe(2);

    // A change of the Space's materials drops the shared read: later readers see the change.
    const again = holdStore(copy);
    const before = ops.folders(S);
    copy.announce(changeSetOf({ materials: [S] }));
    const after = ops.folders(S);
    again();
    await Promise.all([before, after]);
    expect(storeReads(queries)).toBe(4);
  });
});

describe("live events and announcements", () => {
  const folderEvent = (origin: string) => ({
    type: "folder",
    event: "created",
    origin,
    space_id: S,
    folder: { id: "f9", space_id: S, parent_id: null, name: "Live" },
  });

  it.each([
    ["another page's folder event", folderEvent("elsewhere"), [`materials ${S}`]],
    ["this page's own folder event", folderEvent(ORIGIN), []],
    [
      "another page's annotation event",
      {
        type: "annotation",
        event: "deleted",
        origin: "elsewhere",
        space_id: S,
        document_id: "d2",
        id: "a1",
      },
      ["annotations d2"],
    ],
    ["an event of another type", { type: "calendar", origin: "elsewhere", space_id: S }, []],
  ])("%s is taken into the copy and told as it should be", async (_, event, expected) => {
    const { ops, db, told } = await setUp("filled");
    await ops.takeLivePush(event);
    expect(told).toEqual(expected);
    const folders = await db!.select("SELECT id FROM folders");
    expect(folders).toEqual(event.type === "folder" ? [{ id: "f9" }] : []);
  });

  const change = (fields: Partial<ChangeSet>): ChangeSet => ({ ...emptyChangeSet(), ...fields });

  it.each([
    [
      "filled",
      "filled",
      change({ filled: true }),
      [`materials ${S}`, "materials space-2", "annotations d1", "annotations d2"],
    ],
    [
      "wiped",
      "not filled",
      change({ wiped: true }),
      [`materials ${S}`, "materials space-2", "annotations d1", "annotations d2"],
    ],
    ["materials of a filled copy", "filled", changeSetOf({ materials: [S] }), [`materials ${S}`]],
    [
      "annotations of a filled copy",
      "filled",
      changeSetOf({ annotations: ["d2"] }),
      ["annotations d2"],
    ],
    ["materials of a copy not filled", "not filled", changeSetOf({ materials: [S] }), []],
  ] as const)(
    "an announcement of %s tells the right listeners",
    async (_, kind, announced, expected) => {
      const { copy, told } = await setUp(kind);
      copy!.announce(announced);
      expect(told).toEqual(expected);
    },
  );

  it("stops listening to the copy once disposed", async () => {
    const { ops, copy, told } = await setUp("filled");
    ops.dispose();
    copy!.announce(change({ filled: true }));
    expect(told).toEqual([]);
  });
});
