// The sheet's zoom: its range and steps, and where the zoomed sheet sits in its panel.

import { PAGE_WIDTH } from "../pagination/geometry.ts";

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 2;
export const ZOOM_STEP = 0.1;
/** The percentage shown waits for the zoom to stop changing. */
export const ZOOM_LABEL_DELAY_MS = 80;

export function clampZoom(zoom: number): number {
  return Math.round(Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom)) * 100) / 100;
}

/** Ctrl (or Cmd) with "=" or "+" zooms in, with "-" out, with "0" back to 1; else null. */
export function zoomKey(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  if (event.key === "=" || event.key === "+") return 1;
  if (event.key === "-") return -1;
  if (event.key === "0") return 0;
  return null;
}

export function steppedZoom(zoom: number, step: -1 | 0 | 1): number {
  return step === 0 ? 1 : clampZoom(zoom + step * ZOOM_STEP);
}

export function wheelZoom(zoom: number, deltaY: number): number {
  return clampZoom(zoom - deltaY * 0.01);
}

/** The sheet is laid out centred at zoom 1; this moves the zoomed sheet to the centre again. */
export function sheetOffset(panelWidth: number, zoom: number): number {
  return (
    Math.max(0, (panelWidth - zoom * PAGE_WIDTH) / 2) -
    zoom * Math.max(0, (panelWidth - PAGE_WIDTH) / 2)
  );
}

/** The scroll position that keeps the point `at` pixels into the view where it was. */
export function scrollKeeping(scroll: number, at: number, from: number, to: number): number {
  return Math.max(0, ((scroll + at) * to) / from - at);
}
