import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startServer, type TestServer } from "../../../tests/support/http-server.ts";
import { testClient } from "../../../tests/support/api-client.ts";
import type { ApiClient } from "./client.ts";

const ORIGIN = "9f0e-origin id";
const O = encodeURIComponent(ORIGIN);
const AT = "2026-03-01T09:30:00.000Z";

let server: TestServer;
let api: ApiClient;

beforeAll(async () => {
  server = await startServer((r) => (r.method === "DELETE" ? { status: 204 } : { body: {} }));
  api = testClient(server.url, { originId: ORIGIN });
});

afterAll(() => server.close());

beforeEach(() => {
  server.requests.length = 0;
});

type Case = [string, (api: ApiClient) => Promise<unknown>, string, string, unknown?];

// One row per endpoint: the call, then what must reach the service.
const ENDPOINTS: Case[] = [
  ["listNotes", (a) => a.listNotes("sp 1"), "GET", "/notes?space_id=sp+1"],
  [
    "listNotes with search",
    (a) => a.listNotes("s1", "a b&c/d"),
    "GET",
    "/notes?space_id=s1&search=a+b%26c%2Fd",
  ],
  ["getNote", (a) => a.getNote("n1"), "GET", "/notes/n1"],
  [
    "createNote",
    (a) => a.createNote({ id: "n1", title: "T" }),
    "POST",
    "/notes",
    { id: "n1", title: "T", origin: ORIGIN },
  ],
  [
    "updateNote",
    (a) => a.updateNote("n1", { title: "T", base_revision: 3 }),
    "PATCH",
    "/notes/n1",
    { title: "T", base_revision: 3, origin: ORIGIN },
  ],
  ["deleteNote", (a) => a.deleteNote("n1"), "DELETE", `/notes/n1?origin=${O}`],
  [
    "getChanges",
    (a) => a.getChanges("2026-03-01T09:30:00.000Z|42"),
    "GET",
    "/sync/changes?since=2026-03-01T09:30:00.000Z|42",
  ],
  ["listSpaces", (a) => a.listSpaces(), "GET", "/spaces"],
  [
    "createSpace",
    (a) => a.createSpace({ id: "s1", name: "Home", at: AT }),
    "POST",
    "/spaces",
    { id: "s1", name: "Home", at: AT, origin: ORIGIN },
  ],
  ["getSpace", (a) => a.getSpace("s1"), "GET", "/spaces/s1"],
  [
    "updateSpace",
    (a) => a.updateSpace("s1", { space_config_patch: { k: null }, at: AT }),
    "PATCH",
    "/spaces/s1",
    { space_config_patch: { k: null }, at: AT, origin: ORIGIN },
  ],
  ["deleteSpace", (a) => a.deleteSpace("s1"), "DELETE", "/spaces/s1?origin=9f0e-origin%20id"],
  [
    "reorderSpaces",
    (a) => a.reorderSpaces(["b", "a"], AT),
    "PUT",
    "/spaces/order",
    { ids: ["b", "a"], at: AT, origin: ORIGIN },
  ],
  [
    "editTasks",
    (a) => a.editTasks("s1", [{ id: "t1", task: null, at: AT }]),
    "POST",
    "/spaces/s1/tasks/edits",
    { edits: [{ id: "t1", task: null, at: AT }], origin: ORIGIN },
  ],
  [
    "closeTab",
    (a) => a.closeTab("s1", "note/n 1", AT),
    "DELETE",
    `/spaces/s1/tabs/note%2Fn%201?at=2026-03-01T09%3A30%3A00.000Z&origin=${O}`,
  ],
  ["getTabStats", (a) => a.getTabStats("s1"), "GET", "/spaces/s1/tab-stats"],
  [
    "listCalendarItems",
    (a) => a.listCalendarItems("2026-03-01", "2026-03-31", "Europe/Paris"),
    "GET",
    "/calendar/items?start=2026-03-01&end=2026-03-31&tz=Europe%2FParis",
  ],
  [
    "createCalendarItem",
    (a) => a.createCalendarItem({ title: "Call" }),
    "POST",
    "/calendar/items",
    { title: "Call", origin: ORIGIN },
  ],
  [
    "updateCalendarItem",
    (a) => a.updateCalendarItem("c1", { title: "Call" }),
    "PUT",
    "/calendar/items/c1",
    { title: "Call", origin: ORIGIN },
  ],
  [
    "deleteCalendarItem",
    (a) => a.deleteCalendarItem("c1"),
    "DELETE",
    `/calendar/items/c1?origin=${O}`,
  ],
  ["listFolders", (a) => a.listFolders("s1"), "GET", "/spaces/s1/folders"],
  [
    "createFolder",
    (a) => a.createFolder("s1", { id: "f1", name: "F", parent_id: null, at: AT }),
    "POST",
    "/spaces/s1/folders",
    { id: "f1", name: "F", parent_id: null, at: AT, origin: ORIGIN },
  ],
  [
    "updateFolder",
    (a) => a.updateFolder("f1", { parent_id: "f0", at: AT }),
    "PATCH",
    "/folders/f1",
    { parent_id: "f0", at: AT, origin: ORIGIN },
  ],
  ["deleteFolder", (a) => a.deleteFolder("f1"), "DELETE", `/folders/f1?origin=${O}`],
  ["listDocuments", (a) => a.listDocuments("s1"), "GET", "/spaces/s1/documents"],
  [
    "moveDocument",
    (a) => a.moveDocument("d1", null, AT),
    "PATCH",
    "/documents/d1",
    { folder_id: null, at: AT, origin: ORIGIN },
  ],
  ["deleteDocument", (a) => a.deleteDocument("d1"), "DELETE", `/documents/d1?origin=${O}`],
  ["getDocumentFileUrl", (a) => a.getDocumentFileUrl("d1"), "GET", "/documents/d1/file-url"],
  [
    "getDocumentThumbnailUrl",
    (a) => a.getDocumentThumbnailUrl("d1"),
    "GET",
    "/documents/d1/thumbnail-url",
  ],
  [
    "startDocumentUploads",
    (a) =>
      a.startDocumentUploads(
        "s1",
        [{ doc_id: "d1", name: "a.pdf", size: 3, content_type: null }],
        null,
      ),
    "POST",
    "/spaces/s1/documents/uploads",
    { files: [{ doc_id: "d1", name: "a.pdf", size: 3, content_type: null }], folder_id: null },
  ],
  [
    "completeDocumentUploads",
    (a) => a.completeDocumentUploads("s1", [{ doc_id: "d1", name: "a.pdf", size: 3 }], "f1"),
    "POST",
    "/spaces/s1/documents/uploads/complete",
    { files: [{ doc_id: "d1", name: "a.pdf", size: 3 }], folder_id: "f1", origin: ORIGIN },
  ],
  ["listAnnotations", (a) => a.listAnnotations("d1"), "GET", "/annotations?document_id=d1"],
  [
    "createAnnotation",
    (a) => a.createAnnotation({ id: "a1", text: "x" }),
    "POST",
    "/annotations",
    { id: "a1", text: "x", origin: ORIGIN },
  ],
  [
    "updateAnnotation",
    (a) => a.updateAnnotation("a1", { text: "x", highlight: "yellow", at: AT }),
    "PUT",
    "/annotations/a1",
    { text: "x", highlight: "yellow", at: AT, origin: ORIGIN },
  ],
  ["deleteAnnotation", (a) => a.deleteAnnotation("a1"), "DELETE", `/annotations/a1?origin=${O}`],
  [
    "deleteAnnotation seen",
    (a) => a.deleteAnnotation("a1", AT),
    "DELETE",
    `/annotations/a1?origin=${O}&seen=2026-03-01T09%3A30%3A00.000Z`,
  ],
  ["getInkBackup", (a) => a.getInkBackup(), "GET", "/ink-backup"],
  ["getInkBackup restore", (a) => a.getInkBackup(true), "GET", "/ink-backup?restore=true"],
  [
    "startInkBackupUploads",
    (a) => a.startInkBackupUploads([10, 20]),
    "POST",
    "/ink-backup/uploads",
    { sizes: [10, 20] },
  ],
  [
    "commitInkBackup",
    (a) => a.commitInkBackup([{ id: "p", origin: "o", from: 1, through: 9, size: 5 }]),
    "POST",
    "/ink-backup/commit",
    { pieces: [{ id: "p", origin: "o", from: 1, through: 9, size: 5 }] },
  ],
  ["getSettings", (a) => a.getSettings(), "GET", "/settings"],
  [
    "putSetting",
    (a) => a.putSetting("back_pill_style", "icon"),
    "PUT",
    "/settings/back_pill_style",
    { value: "icon" },
  ],
  ["getMe", (a) => a.getMe(), "GET", "/auth/me"],
  ["getProviderConnectUrl", (a) => a.getProviderConnectUrl("gdrive"), "GET", "/auth/gdrive/url"],
  [
    "getProviderConnectUrl theme",
    (a) => a.getProviderConnectUrl("gdrive", "royal"),
    "GET",
    "/auth/gdrive/url?theme=royal",
  ],
  ["getProviderStatus", (a) => a.getProviderStatus("gdrive"), "GET", "/auth/gdrive/status"],
  ["disconnectProvider", (a) => a.disconnectProvider("gdrive"), "DELETE", "/auth/gdrive"],
  [
    "getDrivePickerToken",
    (a) => a.getDrivePickerToken(),
    "GET",
    "/integrations/gdrive/picker-token",
  ],
  [
    "createDrivePickerSession",
    (a) => a.createDrivePickerSession(),
    "POST",
    "/integrations/gdrive/picker-session",
  ],
  [
    "getDrivePickerResult",
    (a) => a.getDrivePickerResult("ps1"),
    "GET",
    "/integrations/gdrive/picker-result/ps1",
  ],
  [
    "getLinkTitle",
    (a) => a.getLinkTitle("https://x.example/a?b=c&d"),
    "GET",
    "/links/title?url=https%3A%2F%2Fx.example%2Fa%3Fb%3Dc%26d",
  ],
  ["getRelaySecret", (a) => a.getRelaySecret(), "GET", "/relay/secret"],
  ["getDirectLinkKey", (a) => a.getDirectLinkKey(), "GET", "/direct-link/key"],
];

describe("endpoints", () => {
  it.each(ENDPOINTS)("%s", async (_name, call, method, path, body) => {
    await call(api);
    expect(server.requests).toHaveLength(1);
    const [request] = server.requests;
    expect([request?.method, request?.url]).toEqual([method, path]);
    const sent = request?.body.length ? JSON.parse(request.body.toString()) : undefined;
    expect(sent).toEqual(body);
  });

  it("putDocumentThumbnail sends the JPEG bytes with the origin in the query", async () => {
    const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xd9]);
    await api.putDocumentThumbnail("d1", jpeg);
    const [request] = server.requests;
    expect([request?.method, request?.url]).toEqual(["PUT", `/documents/d1/thumbnail?origin=${O}`]);
    expect(request?.headers["content-type"]).toBe("image/jpeg");
    expect([...(request?.body ?? [])]).toEqual([...jpeg]);
  });

  it("the picker page address is built, not called", () => {
    expect(api.drivePickerPageUrl("ps1", "sakura")).toBe(
      `${server.url}/integrations/gdrive/picker?session=ps1&theme=sakura`,
    );
    expect(api.drivePickerPageUrl("ps1")).toBe(
      `${server.url}/integrations/gdrive/picker?session=ps1`,
    );
    expect(server.requests).toHaveLength(0);
  });
});
