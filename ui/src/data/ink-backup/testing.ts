// For the ink backup's tests: runs of ink made up on the spot, and an in-memory backup that
// keeps the service's rules (each run continued exactly where it ends, the commit cap, uploads
// that must have arrived whole), with ways to make it fail as the real one can.

import { ApiError } from "../api/errors.ts";
import type { RunBatch } from "../store/ink-records.ts";
import { strokeRow } from "../store/testing.ts";
import type { PieceEntry, RunMap } from "./backup-state.ts";
import { encodePiece, gzip } from "./piece.ts";
import type { InkBackupService } from "./service.ts";

/**
 * Entries `from` < seq ≤ `through` of a run: odd seqs are strokes of `note`, even ones move the
 * stroke before them.
 */
export function runOf(origin: string, from: number, through: number, note = "note-1"): RunBatch {
  const batch: RunBatch = { origin, from, through, strokes: [], ops: [] };
  for (let seq = from + 1; seq <= through; seq++) {
    const stroke = `${origin}-s${seq % 2 === 1 ? seq : seq - 1}`;
    if (seq % 2 === 1) {
      batch.strokes.push(
        strokeRow(stroke, {
          note_id: note,
          device_id: origin,
          origin,
          seq,
          points: [
            [seq, 1.25],
            [seq + 0.5, -2],
          ],
        }),
      );
    } else {
      batch.ops.push({
        id: `${origin}-o${seq}`,
        stroke_id: stroke,
        op: "move",
        payload: { x: seq, y: 0 },
        created_at: null,
        device_id: origin,
        origin,
        seq,
        stamp: 1_700_000_000_000 + seq,
      });
    }
  }
  return batch;
}

interface HeldPiece {
  id: string;
  from: number;
  through: number;
}

export class FakeBackup implements InkBackupService {
  /** "GET", "GET restore", "upload N", "commit N" in order. */
  readonly requests: string[] = [];
  readonly runs = new Map<string, HeldPiece[]>();
  readonly bytes = new Map<string, Uint8Array>();
  compactFrom: RunMap = {};
  piecesPerCommit = 1000;
  /** Failures the next commits throw before looking at their pieces. */
  commitFailures: unknown[] = [];
  /** Uploads (counted from now) whose bytes never arrive. */
  lost = new Set<number>();
  /** Stored bytes given instead of a piece's own, by piece id. */
  damaged = new Map<string, Uint8Array>();
  #uploads = 0;
  #waiting = new Set<string>();
  #ids = 0;

  have(): RunMap {
    const have: RunMap = {};
    for (const [origin, run] of this.runs) {
      if (run.length > 0) have[origin] = (run.at(-1) as HeldPiece).through;
    }
    return have;
  }

  /** Pieces committed by another device, straight into the backup. */
  async hold(...batches: RunBatch[]): Promise<void> {
    for (const batch of batches) {
      const id = `held-${++this.#ids}`;
      this.bytes.set(id, await gzip(encodePiece(batch)));
      const run = this.runs.get(batch.origin) ?? [];
      run.push({ id, from: batch.from, through: batch.through });
      this.runs.set(batch.origin, run);
    }
  }

  /** The pieces of a run, as committed. */
  pieces(origin: string): [number, number][] {
    return (this.runs.get(origin) ?? []).map((piece) => [piece.from, piece.through]);
  }

  async fetchInkBackup(restore: boolean): Promise<unknown> {
    this.requests.push(restore ? "GET restore" : "GET");
    const state: Record<string, unknown> = { have: this.have() };
    if (Object.keys(this.compactFrom).length > 0) state.compact_from = { ...this.compactFrom };
    if (restore) {
      state.pieces = [...this.runs].flatMap(([origin, run]) =>
        run.map((piece) => ({ id: piece.id, origin, url: `fake:${piece.id}` })),
      );
    }
    return state;
  }

  async uploadInkBackupPieces(pieces: Uint8Array[]): Promise<string[]> {
    this.requests.push(`upload ${pieces.length}`);
    if (pieces.length > this.piecesPerCommit) throw new ApiError("too many", { status: 400 });
    return pieces.map((bytes) => {
      const id = `up-${++this.#ids}`;
      if (!this.lost.delete(this.#uploads++)) {
        this.bytes.set(id, bytes);
        this.#waiting.add(id);
      }
      return id;
    });
  }

  async commitInkBackup(entries: PieceEntry[]): Promise<unknown> {
    this.requests.push(`commit ${entries.length}`);
    const failure = this.commitFailures.shift();
    if (failure) throw failure;
    if (entries.length > this.piecesPerCommit) throw new ApiError("too many", { status: 400 });
    const runs = new Map([...this.runs].map(([origin, run]) => [origin, [...run]]));
    for (const origin of new Set(entries.map((entry) => entry.origin))) {
      const run = runs.get(origin) ?? [];
      const have = run.at(-1)?.through ?? 0;
      const sent = entries.filter((entry) => entry.origin === origin);
      const again = this.compactFrom[origin];
      const resend = again !== undefined && sent[0]?.from === again && again !== have;
      let end = resend ? (again as number) : have;
      for (const entry of sent) {
        if (entry.from < end)
          throw new ApiError("moved", { status: 409, answer: { code: "backup_moved" } });
        if (entry.from > end)
          throw new ApiError("gap", { status: 422, answer: { code: "backup_gap" } });
        end = entry.through;
      }
      if (resend && end < have) continue;
      const kept = resend ? run.filter((piece) => piece.from < (again as number)) : run;
      runs.set(origin, [...kept, ...sent.map(({ id, from, through }) => ({ id, from, through }))]);
      if (resend) delete this.compactFrom[origin];
    }
    const missing = entries.filter(
      (entry) => !this.#waiting.has(entry.id) || this.bytes.get(entry.id)?.length !== entry.size,
    );
    if (missing.length > 0) {
      throw new ApiError("missing", {
        status: 424,
        answer: { code: "piece_missing", pieces: missing.map((entry) => entry.id) },
      });
    }
    for (const entry of entries) this.#waiting.delete(entry.id);
    this.runs.clear();
    for (const [origin, run] of runs) this.runs.set(origin, run);
    return { have: this.have() };
  }

  async download(url: string): Promise<ReadableStream<Uint8Array>> {
    const id = url.slice("fake:".length);
    const bytes = this.damaged.get(id) ?? this.bytes.get(id);
    if (!bytes) throw new Error("Ink backup: storage answered 404");
    return new Blob([bytes as Uint8Array<ArrayBuffer>]).stream();
  }
}
