// A backup piece: one run batch as the JSON text of its rows without their points, a line feed,
// then every stroke's points blob in the order of the JSON strokes, each after its byte length
// as a varint; gzip-compressed for the service. Points travel as blobs, never as JSON numbers.

import { runBatchFromWire, type RunBatch } from "../store/ink-records.ts";
import { decodePoints, encodePoints, readVarint, writeVarint } from "../store/points.ts";

const LINE_FEED = 10;

export const PIECE_CUT_SHORT = "Ink backup: a piece cut short";

export function encodePiece(batch: RunBatch): Uint8Array {
  const blobs = batch.strokes.map((stroke) => encodePoints(stroke.points));
  // JSON text written without extra white space holds no raw line feed.
  const json = new TextEncoder().encode(
    JSON.stringify({
      ...batch,
      strokes: batch.strokes.map((stroke) => {
        const { points: _points, ...rest } = stroke;
        return rest;
      }),
    }),
  );
  const lengths: number[] = [];
  for (const blob of blobs) writeVarint(lengths, blob.length);
  const size = blobs.reduce((sum, blob) => sum + blob.length, json.length + 1 + lengths.length);
  const out = new Uint8Array(size);
  out.set(json);
  out[json.length] = LINE_FEED;
  let at = json.length + 1;
  let lengthAt = 0;
  for (const blob of blobs) {
    // Copy this blob's length varint: its bytes end at the first without the high bit.
    do out[at++] = lengths[lengthAt] as number;
    while ((lengths[lengthAt++] as number) >= 0x80);
    out.set(blob, at);
    at += blob.length;
  }
  return out;
}

/** The run batch a piece holds; fails when its tail does not hold exactly one blob a stroke. */
export function decodePiece(bytes: Uint8Array): RunBatch {
  const end = bytes.indexOf(LINE_FEED);
  const text = new TextDecoder().decode(end === -1 ? bytes : bytes.subarray(0, end));
  const wire = JSON.parse(text) as { strokes?: unknown };
  if (end !== -1 && Array.isArray(wire.strokes)) {
    let at = end + 1;
    for (const stroke of wire.strokes as Record<string, unknown>[]) {
      const length = readVarint(bytes, at);
      if (!length || length[0] > bytes.length - length[1]) throw new Error(PIECE_CUT_SHORT);
      const blobEnd = length[1] + length[0];
      if (stroke && typeof stroke === "object") {
        stroke.points = decodePoints(bytes.subarray(length[1], blobEnd));
      }
      at = blobEnd;
    }
    if (at !== bytes.length) throw new Error(PIECE_CUT_SHORT);
  }
  return runBatchFromWire(wire);
}

async function through(
  stream: ReadableStream<Uint8Array>,
  transform: CompressionStream | DecompressionStream,
): Promise<Uint8Array<ArrayBuffer>> {
  const out = stream.pipeThrough(transform as ReadableWritablePair<Uint8Array, Uint8Array>);
  return new Uint8Array(await new Response(out).arrayBuffer());
}

export function gzip(bytes: Uint8Array): Promise<Uint8Array<ArrayBuffer>> {
  const stream = new Blob([bytes as Uint8Array<ArrayBuffer>]).stream();
  return through(stream, new CompressionStream("gzip"));
}

export function gunzip(stream: ReadableStream<Uint8Array>): Promise<Uint8Array<ArrayBuffer>> {
  return through(stream, new DecompressionStream("gzip"));
}

/** Whether this runtime offers the gzip streams the backup needs. */
export function canCompress(): boolean {
  return typeof CompressionStream === "function" && typeof DecompressionStream === "function";
}
