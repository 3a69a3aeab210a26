// InkBackup: stores every ink run held here on the service as compressed pieces, so that a new
// installation restores every device's ink and nothing is lost when devices never meet. It
// backs up at most once per local day in normal use, completely before sign-out, and restores
// once per installation.
//
// A commit takes at most 1,000 pieces, so a large backup commits in steps, each continuing the
// last. A run the service asks for again (compaction) must reach as far as before in one
// commit, or the service drops it: such a run is re-sent only when it fits one commit.

import { statusOf } from "../api/errors.ts";
import type { LocalCopy } from "../store/local-copy.ts";
import { newer, readBackupState, type BackupState, type PieceEntry } from "./backup-state.ts";
import { decodePiece, encodePiece, gunzip, gzip } from "./piece.ts";
import type { InkBackupService } from "./service.ts";

/** What the backup needs of the local copy. */
export type InkRunStore = Pick<
  LocalCopy,
  | "linkHave"
  | "linkBatch"
  | "receiveLink"
  | "backupRestored"
  | "setBackupRestored"
  | "backupDay"
  | "setBackupDay"
>;

export type Warn = (message: string, error?: unknown) => void;

export interface InkBackupOptions {
  store: InkRunStore;
  service: InkBackupService;
  /** Today's local date as YYYY-MM-DD. */
  today?: () => string;
  warn?: Warn;
  /** Smaller pieces and commits than the service's, for tests. */
  entriesPerPiece?: number;
  piecesPerCommit?: number;
}

/** Run entries (strokes and ops) per piece. */
export const ENTRIES_PER_PIECE = 2000;
/** The service's cap on the pieces of one commit. */
export const PIECES_PER_COMMIT = 1000;
/** A step commits once its pieces hold this many bytes: that much waits in memory at most. */
const BYTES_PER_COMMIT = 32 * 1024 * 1024;
const ATTEMPTS = 3;
/** Times one commit uploads pieces again that the service says have not arrived. */
const REUPLOADS = 2;
/** Downloads a restore runs ahead of what it stores. */
const DOWNLOADS_AHEAD = 4;

export function localDay(date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** Another device committed since the state was read: read it again and cut anew. */
class BackupMoved extends Error {}

interface Piece {
  origin: string;
  from: number;
  through: number;
  bytes: Uint8Array;
}

/** The ids the service names as not uploaded whole, or null for any other failure. */
function missingPieces(error: unknown): Set<string> | null {
  if (typeof error !== "object" || error === null) return null;
  const { code, answer } = error as { code?: unknown; answer?: { pieces?: unknown } };
  if (code !== "piece_missing" || !Array.isArray(answer?.pieces)) return null;
  return new Set(answer.pieces.filter((id): id is string => typeof id === "string"));
}

export class InkBackup {
  readonly #store: InkRunStore;
  readonly #service: InkBackupService;
  readonly #today: () => string;
  readonly #warn: Warn;
  readonly #entriesPerPiece: number;
  readonly #piecesPerCommit: number;
  /** The backup's state as last read or committed; null when it may have moved on. */
  #known: BackupState | null = null;
  #running: Promise<boolean> | null = null;
  #restoring: Promise<void> | null = null;
  #stopped = false;

  constructor(options: InkBackupOptions) {
    this.#store = options.store;
    this.#service = options.service;
    this.#today = options.today ?? (() => localDay());
    this.#warn = options.warn ?? ((message, error) => console.warn(message, error ?? ""));
    this.#entriesPerPiece = options.entriesPerPiece ?? ENTRIES_PER_PIECE;
    this.#piecesPerCommit = options.piecesPerCommit ?? PIECES_PER_COMMIT;
  }

  /** The daily backup; calls while one runs share it. */
  backUp(): Promise<boolean> {
    this.#running ??= this.#run(true).finally(() => (this.#running = null));
    return this.#running;
  }

  /**
   * After the running backup, backs up whatever the day; true when the backup then holds
   * everything held here.
   */
  saveAll(): Promise<boolean> {
    const before = this.#running;
    const run: Promise<boolean> = (async () => {
      await before;
      return this.#run(false);
    })().finally(() => {
      if (this.#running === run) this.#running = null;
    });
    this.#running = run;
    return run;
  }

  /** No new step starts from now on (the account's work ended). */
  stop(): void {
    this.#stopped = true;
  }

  /** The one-time restore; a failure is logged and the next backup tries again. */
  restore(): Promise<void> {
    this.#restoring ??= this.#restore().finally(() => (this.#restoring = null));
    return this.#restoring;
  }

  async #restore(): Promise<void> {
    try {
      if (this.#stopped || (await this.#store.backupRestored())) return;
      const state = readBackupState(await this.#service.fetchInkBackup(true));
      const { pieces } = state;
      const loads: Promise<Awaited<ReturnType<typeof decodePiece>>>[] = [];
      const load = (at: number) => {
        const piece = pieces[at];
        if (!piece) return;
        const loading = this.#service.download(piece.url).then(gunzip).then(decodePiece);
        loading.catch(() => {}); // awaited in order below; an earlier failure ends the restore
        loads[at] = loading;
      };
      for (let at = 0; at < DOWNLOADS_AHEAD; at++) load(at);
      for (let at = 0; at < pieces.length; at++) {
        const batch = await (loads[at] as (typeof loads)[number]);
        load(at + DOWNLOADS_AHEAD);
        if (this.#stopped) return;
        if (!(await this.#store.receiveLink(batch))) {
          throw new Error(`Ink backup: a piece of ${batch.origin} left a gap`);
        }
      }
      await this.#store.setBackupRestored();
      this.#known = { ...state, pieces: [] };
    } catch (error) {
      this.#warn("Ink backup: restore", error);
    }
  }

  async #run(daily: boolean): Promise<boolean> {
    try {
      await this.restore();
      for (let attempt = 0; attempt < ATTEMPTS && !this.#stopped; attempt++) {
        if (await this.#attempt(daily)) break;
      }
      const held = await this.#store.linkHave();
      return this.#known !== null && !newer(held, this.#known.have);
    } catch (error) {
      this.#warn("Ink backup:", error);
      return false;
    }
  }

  /** True when done or nothing is to do; false when another device committed first. */
  async #attempt(daily: boolean): Promise<boolean> {
    const day = this.#today();
    if (daily) {
      const last = await this.#store.backupDay();
      if (last !== null && last >= day) return true;
    }
    const held = await this.#store.linkHave();
    if (this.#known && !newer(held, this.#known.have)) return true;
    const state = readBackupState(await this.#service.fetchInkBackup(false));
    this.#known = state;
    if (!newer(held, state.have)) return true;

    const steps = new CommitSteps(this.#piecesPerCommit, (pieces) => this.#commit(pieces));
    try {
      for (const origin of Object.keys(held).sort()) {
        if (this.#stopped) return true;
        await this.#sendRun(steps, origin, held[origin] as number, state);
      }
      if (!(await steps.finish())) return true;
    } catch (error) {
      if (!(error instanceof BackupMoved)) throw error;
      this.#known = null;
      return false;
    }
    this.#known = steps.last;
    await this.#store.setBackupDay(day);
    return true;
  }

  /** Cuts the run from where the backup wants it into pieces and hands them to the steps. */
  async #sendRun(
    steps: CommitSteps,
    origin: string,
    heldSeq: number,
    state: BackupState,
  ): Promise<void> {
    const have = state.have[origin] ?? 0;
    const again = state.compactFrom[origin];
    // Sent again only by a device holding as much as the backup, in one commit.
    const resend =
      again !== undefined &&
      again < have &&
      heldSeq >= have &&
      Math.ceil((heldSeq - again) / this.#entriesPerPiece) <= this.#piecesPerCommit;
    const start = resend ? again : have;
    if (heldSeq <= start) return;
    if (resend) await steps.startWhole(Math.ceil((heldSeq - start) / this.#entriesPerPiece));
    for (let from = start; ;) {
      const batch = await this.#store.linkBatch(origin, from, this.#entriesPerPiece);
      if (!batch) break;
      const bytes = await gzip(encodePiece(batch));
      await steps.add({ origin, from: batch.from, through: batch.through, bytes });
      from = batch.through;
    }
    steps.endWhole();
  }

  /** Uploads and commits one step; pieces the service says did not arrive go again. */
  async #commit(pieces: Piece[]): Promise<BackupState> {
    const ids = await this.#service.uploadInkBackupPieces(pieces.map((piece) => piece.bytes));
    for (let round = 0; ; round++) {
      const entries: PieceEntry[] = pieces.map((piece, at) => ({
        id: ids[at] as string,
        origin: piece.origin,
        from: piece.from,
        through: piece.through,
        size: piece.bytes.length,
      }));
      try {
        return readBackupState(await this.#service.commitInkBackup(entries));
      } catch (error) {
        if (statusOf(error) === 409) throw new BackupMoved();
        const missing = missingPieces(error);
        const again = [...ids.keys()].filter((at) => missing?.has(ids[at] as string));
        if (round >= REUPLOADS || again.length === 0) throw error;
        const fresh = await this.#service.uploadInkBackupPieces(
          again.map((at) => (pieces[at] as Piece).bytes),
        );
        again.forEach((at, k) => (ids[at] = fresh[k] as string));
      }
    }
  }
}

/**
 * Gathers pieces into commits of at most `cap` pieces, and at most about
 * BYTES_PER_COMMIT, in order. A run being sent again stays whole in one commit.
 */
class CommitSteps {
  readonly #cap: number;
  readonly #commit: (pieces: Piece[]) => Promise<BackupState>;
  #pending: Piece[] = [];
  #bytes = 0;
  #whole = false;
  /** The answer of the last commit. */
  last: BackupState | null = null;

  constructor(cap: number, commit: (pieces: Piece[]) => Promise<BackupState>) {
    this.#cap = cap;
    this.#commit = commit;
  }

  async #flush(): Promise<void> {
    if (this.#pending.length === 0) return;
    this.last = await this.#commit(this.#pending);
    this.#pending = [];
    this.#bytes = 0;
  }

  /** The next pieces, at most `count`, go into one commit. */
  async startWhole(count: number): Promise<void> {
    if (this.#pending.length + count > this.#cap) await this.#flush();
    this.#whole = true;
  }

  endWhole(): void {
    this.#whole = false;
  }

  async add(piece: Piece): Promise<void> {
    if (!this.#whole && (this.#pending.length >= this.#cap || this.#bytes >= BYTES_PER_COMMIT)) {
      await this.#flush();
    }
    this.#pending.push(piece);
    this.#bytes += piece.bytes.length;
  }

  /** Commits what waits; false when nothing was ever committed. */
  async finish(): Promise<boolean> {
    await this.#flush();
    return this.last !== null;
  }
}
