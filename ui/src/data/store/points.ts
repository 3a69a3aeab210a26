// The compact points blob of an ink stroke: a version byte, then for every point the zigzag
// varints of its x and y deltas in hundredths of a pixel. Only x and y are kept. A blob that
// cannot be read gives no points at all, never a partial list.

/** A point as the ink layer keeps it: x and y first, anything after them is not stored. */
export type Point = number[];

const VERSION = 1;
const LIMIT = 1e15;
/** A varint longer than this cannot come from the encoder (values stay below 2^53). */
const MAX_VARINT_BYTES = 8;

function hundredths(v: number): number {
  const scaled = Math.round(Math.abs(v * 100));
  if (!(scaled < LIMIT)) return 0;
  return v < 0 ? -scaled : scaled;
}

function zigzag(n: number): number {
  return n >= 0 ? 2 * n : -2 * n - 1;
}

function unzigzag(z: number): number {
  return z % 2 === 0 ? z / 2 : -(z + 1) / 2;
}

/** Appends `value` (0 ≤ value ≤ 2^53) as an unsigned little-endian base-128 varint. */
export function writeVarint(out: number[], value: number): void {
  let rest = value;
  while (rest >= 0x80) {
    out.push((rest % 0x80) | 0x80);
    rest = Math.floor(rest / 0x80);
  }
  out.push(rest);
}

/**
 * Reads the varint at `offset`: its value and the offset after it, or null when it runs past
 * the end or past eight bytes.
 */
export function readVarint(bytes: ArrayLike<number>, offset: number): [number, number] | null {
  let value = 0;
  let scale = 1;
  for (let i = 0; i < MAX_VARINT_BYTES; i++) {
    const at = offset + i;
    if (at >= bytes.length) return null;
    const byte = bytes[at] as number;
    value += (byte & 0x7f) * scale;
    if (byte < 0x80) return [value, at + 1];
    scale *= 0x80;
  }
  return null;
}

function coordinate(value: unknown): number | null {
  return typeof value === "number" && !Number.isNaN(value) ? value : null;
}

/**
 * Encodes the points; a point without two numbers first is left out. The empty list is the
 * single version byte.
 */
export function encodePoints(points: readonly unknown[]): Uint8Array {
  const out: number[] = [VERSION];
  let lastX = 0;
  let lastY = 0;
  for (const point of points) {
    if (!Array.isArray(point)) continue;
    const x = coordinate(point[0]);
    const y = coordinate(point[1]);
    if (x === null || y === null) continue;
    const hx = hundredths(x);
    const hy = hundredths(y);
    writeVarint(out, zigzag(hx - lastX));
    writeVarint(out, zigzag(hy - lastY));
    lastX = hx;
    lastY = hy;
  }
  return Uint8Array.from(out);
}

export function decodePoints(bytes: ArrayLike<number>): Point[] {
  if (bytes.length === 0 || bytes[0] !== VERSION) return [];
  const points: Point[] = [];
  let x = 0;
  let y = 0;
  let offset = 1;
  while (offset < bytes.length) {
    const dx = readVarint(bytes, offset);
    if (!dx) return [];
    const dy = readVarint(bytes, dx[1]);
    if (!dy) return [];
    x += unzigzag(dx[0]);
    y += unzigzag(dy[0]);
    points.push([x / 100, y / 100]);
    offset = dy[1];
  }
  return points;
}

/** Hexadecimal text of the bytes, for binding a BLOB through `unhex(?)`. */
const HEX_DIGITS = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, "0"));

export function toHex(bytes: Uint8Array): string {
  let text = "";
  for (const byte of bytes) text += HEX_DIGITS[byte];
  return text;
}

export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

/** The bytes of standard base64 text, or null when it is not base64. */
export function fromBase64(text: string): Uint8Array | null {
  try {
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
}
