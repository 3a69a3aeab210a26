// The service's answers about the ink backup, read strictly: a malformed answer fails rather
// than being taken for an empty backup.

/** Origin → highest seq. */
export type RunMap = Record<string, number>;

export interface StoredPiece {
  url: string;
  origin: string;
}

export interface BackupState {
  have: RunMap;
  /** Origin → the seq from which the service asks for that run to be sent again. */
  compactFrom: RunMap;
  /** In the restore form only: every piece with its download address, in order. */
  pieces: StoredPiece[];
}

/** A piece as a commit lists it. */
export interface PieceEntry {
  id: string;
  origin: string;
  from: number;
  through: number;
  size: number;
}

function runMap(value: unknown, name: string): RunMap {
  if (value === undefined) return {};
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new Error(`Ink backup: \`${name}\` is not a map of origins`);
  }
  const map: RunMap = {};
  for (const [origin, seq] of Object.entries(value)) {
    if (typeof seq !== "number" || !Number.isInteger(seq) || seq < 0) {
      throw new Error(`Ink backup: \`${name}\` gives ${origin} no sequence number`);
    }
    map[origin] = seq;
  }
  return map;
}

export function readBackupState(answer: unknown): BackupState {
  const fields = (typeof answer === "object" && answer !== null ? answer : {}) as Record<
    string,
    unknown
  >;
  if (fields.have === undefined) throw new Error("Ink backup: the state has no `have`");
  const pieces = fields.pieces ?? [];
  if (!Array.isArray(pieces)) throw new Error("Ink backup: `pieces` is not a list");
  return {
    have: runMap(fields.have, "have"),
    compactFrom: runMap(fields.compact_from, "compact_from"),
    pieces: pieces.map((piece: Record<string, unknown> | null) => {
      if (typeof piece?.url !== "string" || typeof piece.origin !== "string") {
        throw new Error("Ink backup: a piece without `url` and `origin`");
      }
      return { url: piece.url, origin: piece.origin };
    }),
  };
}

/** Whether `have` holds some run further than `other` does (a missing run counts as 0). */
export function newer(have: RunMap, other: RunMap): boolean {
  return Object.entries(have).some(([origin, seq]) => seq > (other[origin] ?? 0));
}
