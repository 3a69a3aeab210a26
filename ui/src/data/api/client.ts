// Every service endpoint the UI uses, each a thin call of one JSON operation. No other
// module builds service URLs.
//
// Ids go into paths as they are, except tab ids, which are percent-encoded. Query values
// are percent-encoded, except `since`, `start` and `end` (inserted as they are) and
// `space_id` and `search` (form-encoded, spaces as "+").

import { ApiTransport, readJson } from "./transport.ts";

/** A record whose shape belongs to the feature that uses it; passed through unchanged. */
export type ServiceRecord = Record<string, unknown>;

export interface UploadTarget {
  doc_id: string;
  done: boolean;
  url: string;
  headers: Record<string, string>;
}

export interface InkStorageTarget {
  id: string;
  url: string;
  headers: Record<string, string>;
}

export interface TabStats {
  [tabId: string]: { todo?: number; notes?: number; shortcuts?: number };
}

const pct = encodeURIComponent;

function form(params: Record<string, string | undefined>): string {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    if (value !== undefined) query.append(name, value);
  }
  return query.toString();
}

export class ApiClient extends ApiTransport {
  #withOrigin<T extends object>(body: T): T & { origin: string } {
    return { ...body, origin: this.originId };
  }

  #originQuery(): string {
    return `origin=${pct(this.originId)}`;
  }

  // Notes

  listNotes(spaceId: string, search?: string) {
    return this.get<ServiceRecord[]>(`/notes?${form({ space_id: spaceId, search })}`);
  }

  getNote(noteId: string) {
    return this.get<ServiceRecord>(`/notes/${noteId}`);
  }

  createNote(note: ServiceRecord) {
    return this.post<ServiceRecord>("/notes", this.#withOrigin(note));
  }

  updateNote(noteId: string, fields: ServiceRecord, init?: RequestInit) {
    return this.patch<ServiceRecord>(`/notes/${noteId}`, this.#withOrigin(fields), init);
  }

  deleteNote(noteId: string) {
    return this.del<null>(`/notes/${noteId}?${this.#originQuery()}`);
  }

  getChanges(cursor: string) {
    return this.get<ServiceRecord>(`/sync/changes?since=${cursor}`);
  }

  // Spaces

  listSpaces() {
    return this.get<ServiceRecord[]>("/spaces");
  }

  createSpace(space: { id: string; name: string; at: string }) {
    return this.post<ServiceRecord>("/spaces", this.#withOrigin(space));
  }

  getSpace(spaceId: string) {
    return this.get<ServiceRecord>(`/spaces/${spaceId}`);
  }

  updateSpace(spaceId: string, fields: ServiceRecord) {
    return this.patch<ServiceRecord>(`/spaces/${spaceId}`, this.#withOrigin(fields));
  }

  deleteSpace(spaceId: string) {
    return this.del<null>(`/spaces/${spaceId}?${this.#originQuery()}`);
  }

  reorderSpaces(ids: string[], at: string) {
    return this.put<ServiceRecord[]>("/spaces/order", this.#withOrigin({ ids, at }));
  }

  editTasks(spaceId: string, edits: { id: string; task: ServiceRecord | null; at: string }[]) {
    return this.post<ServiceRecord>(`/spaces/${spaceId}/tasks/edits`, this.#withOrigin({ edits }));
  }

  closeTab(spaceId: string, tabId: string, at: string) {
    return this.del<ServiceRecord>(
      `/spaces/${spaceId}/tabs/${pct(tabId)}?at=${pct(at)}&${this.#originQuery()}`,
    );
  }

  getTabStats(spaceId: string) {
    return this.get<TabStats>(`/spaces/${spaceId}/tab-stats`);
  }

  // Calendar

  listCalendarItems(start: string, end: string, timeZone: string) {
    return this.get<ServiceRecord[]>(
      `/calendar/items?start=${start}&end=${end}&tz=${pct(timeZone)}`,
    );
  }

  /** Every event of the account once, as saved (not its occurrences). */
  listCalendarEvents() {
    return this.get<ServiceRecord[]>("/calendar/events");
  }

  createCalendarItem(item: ServiceRecord) {
    return this.post<ServiceRecord>("/calendar/items", this.#withOrigin(item));
  }

  updateCalendarItem(itemId: string, item: ServiceRecord) {
    return this.put<ServiceRecord>(`/calendar/items/${itemId}`, this.#withOrigin(item));
  }

  deleteCalendarItem(itemId: string) {
    return this.del<null>(`/calendar/items/${itemId}?${this.#originQuery()}`);
  }

  // Folders, documents and annotations

  listFolders(spaceId: string) {
    return this.get<ServiceRecord[]>(`/spaces/${spaceId}/folders`);
  }

  createFolder(
    spaceId: string,
    folder: { id: string; name: string; parent_id: string | null; at: string },
  ) {
    return this.post<ServiceRecord>(`/spaces/${spaceId}/folders`, this.#withOrigin(folder));
  }

  updateFolder(folderId: string, fields: ServiceRecord) {
    return this.patch<ServiceRecord>(`/folders/${folderId}`, this.#withOrigin(fields));
  }

  deleteFolder(folderId: string) {
    return this.del<null>(`/folders/${folderId}?${this.#originQuery()}`);
  }

  listDocuments(spaceId: string) {
    return this.get<ServiceRecord[]>(`/spaces/${spaceId}/documents`);
  }

  moveDocument(documentId: string, folderId: string | null, at: string) {
    return this.patch<ServiceRecord>(
      `/documents/${documentId}`,
      this.#withOrigin({ folder_id: folderId, at }),
    );
  }

  deleteDocument(documentId: string) {
    return this.del<null>(`/documents/${documentId}?${this.#originQuery()}`);
  }

  getDocumentFileUrl(documentId: string) {
    return this.get<{ url: string; expires_in: number }>(`/documents/${documentId}/file-url`);
  }

  async putDocumentThumbnail(documentId: string, jpeg: Blob | Uint8Array<ArrayBuffer>) {
    const response = await this.request(
      `/documents/${documentId}/thumbnail?${this.#originQuery()}`,
      { method: "PUT", headers: { "Content-Type": "image/jpeg" }, body: jpeg },
    );
    return readJson<ServiceRecord>(response);
  }

  getDocumentThumbnailUrl(documentId: string) {
    return this.get<{ url: string }>(`/documents/${documentId}/thumbnail-url`);
  }

  startDocumentUploads(
    spaceId: string,
    files: { doc_id: string; name: string; size: number; content_type: string | null }[],
    folderId: string | null,
  ) {
    return this.post<UploadTarget[]>(`/spaces/${spaceId}/documents/uploads`, {
      files,
      folder_id: folderId,
    });
  }

  completeDocumentUploads(
    spaceId: string,
    files: { doc_id: string; name: string; size: number }[],
    folderId: string | null,
  ) {
    return this.post<ServiceRecord[]>(
      `/spaces/${spaceId}/documents/uploads/complete`,
      this.#withOrigin({ files, folder_id: folderId }),
    );
  }

  listAnnotations(documentId: string) {
    return this.get<ServiceRecord[]>(`/annotations?document_id=${pct(documentId)}`);
  }

  createAnnotation(annotation: ServiceRecord) {
    return this.post<ServiceRecord>("/annotations", this.#withOrigin(annotation));
  }

  updateAnnotation(annotationId: string, fields: { text: string; highlight: unknown; at: string }) {
    return this.put<ServiceRecord>(`/annotations/${annotationId}`, this.#withOrigin(fields));
  }

  deleteAnnotation(annotationId: string, seen?: string) {
    const seenQuery = seen === undefined ? "" : `&seen=${pct(seen)}`;
    return this.del<null>(`/annotations/${annotationId}?${this.#originQuery()}${seenQuery}`);
  }

  // Ink backup

  getInkBackup(restore = false) {
    return this.get<ServiceRecord>(restore ? "/ink-backup?restore=true" : "/ink-backup");
  }

  startInkBackupUploads(sizes: number[]) {
    return this.post<InkStorageTarget[]>("/ink-backup/uploads", { sizes });
  }

  commitInkBackup(
    pieces: { id: string; origin: string; from: number; through: number; size: number }[],
  ) {
    return this.post<ServiceRecord>("/ink-backup/commit", { pieces });
  }

  // Account

  getSettings() {
    return this.get<Record<string, string>>("/settings");
  }

  putSetting(key: string, value: string) {
    return this.put<null>(`/settings/${key}`, { value });
  }

  /** The account check; 403 with `detail` when the account may not use the app. */
  getMe(init?: RequestInit) {
    return this.json<ServiceRecord>("GET", "/auth/me", undefined, init);
  }

  getProviderConnectUrl(provider: string, theme?: string) {
    const query = theme === undefined ? "" : `?theme=${pct(theme)}`;
    return this.get<{ url: string }>(`/auth/${provider}/url${query}`);
  }

  getProviderStatus(provider: string) {
    return this.get<{ connected: boolean; username: string | null }>(`/auth/${provider}/status`);
  }

  disconnectProvider(provider: string) {
    return this.del<null>(`/auth/${provider}`);
  }

  // Integrations and helpers

  getDrivePickerToken() {
    return this.get<{ token: string }>("/integrations/gdrive/picker-token");
  }

  createDrivePickerSession() {
    return this.post<{ session_id: string }>("/integrations/gdrive/picker-session");
  }

  getDrivePickerResult(sessionId: string) {
    return this.get<{ ready: boolean; cancelled: boolean; docs: ServiceRecord[] }>(
      `/integrations/gdrive/picker-result/${sessionId}`,
    );
  }

  /** The picker page, opened in the user's browser rather than called. */
  drivePickerPageUrl(sessionId: string, theme?: string): string {
    const themeQuery = theme === undefined ? "" : `&theme=${pct(theme)}`;
    return `${this.baseUrl}/integrations/gdrive/picker?session=${pct(sessionId)}${themeQuery}`;
  }

  getLinkTitle(url: string) {
    return this.get<{ title: string }>(`/links/title?url=${pct(url)}`);
  }

  getRelaySecret() {
    return this.get<{ secret: string }>("/relay/secret");
  }

  getDirectLinkKey() {
    return this.get<{ key: string }>("/direct-link/key");
  }
}
