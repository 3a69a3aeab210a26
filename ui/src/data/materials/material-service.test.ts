// Folders, documents and annotations through the outbox against the reference service, with a
// loopback proxy that plays "offline".

import { randomUUID } from "node:crypto";
import { describe, expect, it } from "vitest";
import { SERVICE_BIN } from "../../../tests/support/reference-service.ts";
import { serviceScenarios } from "../../../tests/support/service-scenarios.ts";
import type { ServiceRecord } from "../api/client.ts";
import type { SqlDatabase } from "../sql/client.ts";
import { MaterialOps, type AnnotationFields } from "./material-ops.ts";
import { MaterialQueue } from "./material-queue.ts";

const FIELDS: AnnotationFields = {
  page: 1,
  quote: "the passage",
  prefix: "before ",
  suffix: " after",
  start_offset: 7,
  end_offset: 18,
  text: "first thoughts",
};

describe.skipIf(!SERVICE_BIN)("materials through the outbox against the reference service", () => {
  const scenario = serviceScenarios({
    email: "materials@example.test",
    directOrigin: "another-device",
  });
  const { offline, newSpace } = scenario;

  /** A device whose account sync also sends the material queue's rows. */
  async function device() {
    const opened = await scenario.device((parts) => [new MaterialQueue(parts)] as const);
    const { api, copy, queues } = opened;
    const [queue] = queues;
    return { ...opened, queue, ops: new MaterialOps({ api, copy, queue, origin: api.originId }) };
  }

  async function newFolder(space: string): Promise<string> {
    const id = randomUUID();
    await scenario.direct.createFolder(space, { id, name: "Parent", parent_id: null, at: now() });
    return id;
  }

  /** Uploads a small file by the signed two-step protocol; answers the document. */
  async function upload(space: string, id = randomUUID()): Promise<ServiceRecord> {
    const bytes = new TextEncoder().encode("%PDF-1.4 a tiny file");
    const file = { doc_id: id, name: "paper.pdf", size: bytes.length, content_type: null };
    const [target] = await scenario.direct.startDocumentUploads(space, [file], null);
    const put = await fetch(target!.url, { method: "PUT", headers: target!.headers, body: bytes });
    expect(put.ok).toBe(true);
    const [document] = await scenario.direct.completeDocumentUploads(
      space,
      [{ doc_id: id, name: file.name, size: file.size }],
      null,
    );
    return document!;
  }

  /** A document waiting in the device's upload queue, as adding a file offline leaves it. */
  async function waitingUpload(db: SqlDatabase, space: string) {
    const id = randomUUID();
    await db.execute(
      "INSERT INTO uploads (id, space_id, folder_id, name, size, content_type, at, failure)" +
        " VALUES (?, ?, NULL, 'paper.pdf', 20, NULL, ?, NULL)",
      [id, space, now().replace("Z", "")],
    );
    return id;
  }

  const now = () => new Date().toISOString();

  it("a folder created and deleted offline queues nothing; a document moved into it ends at its parent", async () => {
    const space = await newSpace();
    const parent = await newFolder(space);
    const document = await upload(space);
    const { sync, ops, requests, outbox } = await device();
    await sync.catchUp();

    await offline(async () => {
      // Each change waits for its failed send: the row being sent is never merged into.
      const folder = await ops.createFolder(space, "Short-lived", parent);
      await sync.flush();
      await ops.moveDocument(space, String(document.id), String(folder.id));
      await sync.flush();
      await ops.deleteFolder(space, String(folder.id));
      await sync.flush();
    });
    expect(await outbox()).toEqual([
      {
        kind: "document:move",
        body: expect.objectContaining({ id: document.id, folder_id: parent }),
      },
    ]);
    expect((await ops.folders(space)).map((folder) => folder.id)).toEqual([parent]);
    expect((await ops.documents(space)).map((d) => [d.id, d.folder_id])).toEqual([
      [document.id, parent],
    ]);

    requests.length = 0;
    await sync.flush();
    expect(requests).toEqual([`PATCH /documents/${String(document.id)}`]);
    expect(await outbox()).toEqual([]);
    expect((await scenario.direct.listFolders(space)).map((folder) => folder.id)).toEqual([parent]);
    expect((await scenario.direct.listDocuments(space)).map((d) => [d.id, d.folder_id])).toEqual([
      [document.id, parent],
    ]);
  });

  it("deleting an uploading document removes its upload and waiting annotations and sends nothing", async () => {
    const space = await newSpace();
    const { sync, db, ops, requests, outbox } = await device();
    await sync.catchUp();
    const uploading = await waitingUpload(db, space);

    await ops.createAnnotation(uploading, FIELDS);
    expect((await outbox()).map((row) => row.kind)).toEqual(["annotation:create"]);
    expect((await ops.documents(space)).map((d) => [d.id, d.uploading])).toEqual([
      [uploading, true],
    ]);

    await ops.deleteDocument(space, uploading);
    expect(await db.select("SELECT id FROM uploads")).toEqual([]);
    expect(await outbox()).toEqual([]);
    expect(await ops.documents(space)).toEqual([]);
    requests.length = 0;
    await sync.flush();
    expect(requests).toEqual([]);
  });

  it("an annotation edited offline and deleted elsewhere meanwhile is brought back from its highlight", async () => {
    const space = await newSpace();
    const document = String((await upload(space)).id);
    const annotation = randomUUID();
    await scenario.direct.createAnnotation({
      id: annotation,
      document_id: document,
      ...FIELDS,
      at: now(),
    });
    const { sync, ops, requests, outbox } = await device();
    await sync.catchUp();

    await offline(async () => {
      await ops.updateAnnotation(document, annotation, "second thoughts");
      await sync.flush();
    });
    await scenario.direct.deleteAnnotation(annotation);
    // The deletion reaches this device (as a live event would bring it) before its edit is sent.
    await ops.takeLivePush({
      type: "annotation",
      event: "deleted",
      origin: "another-device",
      space_id: space,
      document_id: document,
      id: annotation,
    });
    expect((await outbox()).map((row) => row.kind)).toEqual(["annotation:update"]);
    expect(await ops.annotations(document)).toEqual([
      expect.objectContaining({ id: annotation, quote: FIELDS.quote, text: "second thoughts" }),
    ]);

    requests.length = 0;
    await sync.catchUp();
    expect(requests[0]).toBe(`PUT /annotations/${annotation}`);
    const kept = { id: annotation, document_id: document, page: 1, quote: FIELDS.quote };
    expect(await scenario.direct.listAnnotations(document)).toEqual([
      expect.objectContaining({ ...kept, text: "second thoughts" }),
    ]);
    expect(await ops.annotations(document)).toEqual([
      expect.objectContaining({ ...kept, text: "second thoughts" }),
    ]);
  });

  it("an annotation deleted offline is kept when it changed elsewhere after this device saw it", async () => {
    const space = await newSpace();
    const document = String((await upload(space)).id);
    const annotation = randomUUID();
    const created = await scenario.direct.createAnnotation({
      id: annotation,
      document_id: document,
      ...FIELDS,
      at: now(),
    });
    const { sync, ops, warnings, outbox } = await device();
    await sync.catchUp();

    await offline(async () => {
      await ops.deleteAnnotation(document, annotation);
      await sync.flush();
    });
    expect(await outbox()).toEqual([
      {
        kind: "annotation:delete",
        body: { id: annotation, document_id: document, seen: created.updated_at },
      },
    ]);
    expect(await ops.annotations(document)).toEqual([]);
    // Edited elsewhere: the service's version is now newer than what the delete saw.
    let edited = created;
    while (String(edited.updated_at) <= String(created.updated_at)) {
      edited = await scenario.direct.updateAnnotation(annotation, {
        text: "kept",
        highlight: null,
        at: now(),
      });
    }

    await sync.catchUp();
    expect(warnings).toContain("Server refused unsent annotation:delete:");
    expect(await outbox()).toEqual([]);
    expect(await scenario.direct.listAnnotations(document)).toEqual([
      expect.objectContaining({ id: annotation, text: "kept" }),
    ]);
    expect(await ops.annotations(document)).toEqual([
      expect.objectContaining({ id: annotation, text: "kept" }),
    ]);
  });

  it("an annotation of an uploading document waits while later rows are sent", async () => {
    const space = await newSpace();
    const { sync, db, ops, requests, outbox } = await device();
    await sync.catchUp();
    const uploading = await waitingUpload(db, space);

    requests.length = 0;
    const annotation = await ops.createAnnotation(uploading, FIELDS);
    const folder = await ops.createFolder(space, "Later", null);
    await sync.flush();
    expect(requests).toEqual([`POST /spaces/${space}/folders`]);
    expect((await outbox()).map((row) => row.kind)).toEqual(["annotation:create"]);
    expect((await scenario.direct.listFolders(space)).map((f) => f.id)).toEqual([folder.id]);

    // The upload completes: the document exists on the service and leaves the upload queue.
    const document = await upload(space, uploading);
    await ops.takeLivePush({
      type: "document",
      event: "created",
      space_id: space,
      documents: [document],
    });
    await db.execute("DELETE FROM uploads WHERE id = ?", [uploading]);
    requests.length = 0;
    await sync.flush();
    expect(requests).toEqual(["POST /annotations"]);
    expect(await outbox()).toEqual([]);
    expect(await scenario.direct.listAnnotations(uploading)).toEqual([
      expect.objectContaining({ id: annotation.id, quote: FIELDS.quote, text: FIELDS.text }),
    ]);
  });
});
