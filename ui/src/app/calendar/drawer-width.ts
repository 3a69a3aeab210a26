// The drawer's width, dragged between 520 and 640 px and remembered on this device.

const KEY = "calendar_drawer_width";
export const MIN_WIDTH = 520;
export const MAX_WIDTH = 640;
/** Narrower than this, the header shortens its labels. */
export const COMPACT_BELOW = 600;

export function clampWidth(width: number): number {
  return Math.round(Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, width)));
}

export function storedWidth(storage: Pick<Storage, "getItem">): number {
  const held = Number(storage.getItem(KEY));
  return Number.isFinite(held) && held > 0 ? clampWidth(held) : MIN_WIDTH;
}

export function keepWidth(storage: Pick<Storage, "setItem">, width: number): void {
  storage.setItem(KEY, String(clampWidth(width)));
}
