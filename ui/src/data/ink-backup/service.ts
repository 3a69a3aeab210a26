// The ink backup's four calls to the service: the state, uploads of pieces to signed storage,
// the commit, and downloads of stored pieces.

import type { ApiClient } from "../api/client.ts";
import type { PieceEntry } from "./backup-state.ts";

export interface InkBackupService {
  fetchInkBackup(restore: boolean): Promise<unknown>;
  /** Uploads the pieces; their storage ids in the same order. */
  uploadInkBackupPieces(pieces: Uint8Array[]): Promise<string[]>;
  commitInkBackup(pieces: PieceEntry[]): Promise<unknown>;
  download(url: string): Promise<ReadableStream<Uint8Array>>;
}

/** Uploads at once: what a browser opens to one host anyway. */
const UPLOADS_AT_ONCE = 6;

export function inkBackupService(
  api: ApiClient,
  fetchUrl: typeof fetch = (input, init) => globalThis.fetch(input, init),
): InkBackupService {
  return {
    fetchInkBackup: (restore) => api.getInkBackup(restore),

    async uploadInkBackupPieces(pieces) {
      const targets = await api.startInkBackupUploads(pieces.map((piece) => piece.length));
      if (!Array.isArray(targets) || targets.length !== pieces.length) {
        throw new Error("Ink backup: the service gave no upload target for every piece");
      }
      let next = 0;
      const worker = async () => {
        while (next < pieces.length) {
          const at = next++;
          await api.storagePut(
            targets[at] as (typeof targets)[number],
            pieces[at] as Uint8Array<ArrayBuffer>,
          );
        }
      };
      await Promise.all(Array.from({ length: Math.min(UPLOADS_AT_ONCE, pieces.length) }, worker));
      return targets.map((target) => target.id);
    },

    commitInkBackup: (pieces) => api.commitInkBackup(pieces),

    async download(url) {
      const response = await fetchUrl(url);
      if (!response.ok || !response.body) {
        await response.body?.cancel();
        throw new Error(`Ink backup: storage answered ${response.status}`);
      }
      return response.body;
    },
  };
}
