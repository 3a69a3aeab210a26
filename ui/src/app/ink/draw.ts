// Drawing placed strokes onto a canvas: fitted curves, round caps and joins, highlighters
// translucent, the default ink colour in the theme's text colour.

import type { Point } from "../../data/store/points.ts";
import { fitTolerance, strokePath } from "./fit.ts";
import { previewPoints, type Preview } from "./frame.ts";
import { boundsOf, type Bounds, type PlacedStroke } from "./place.ts";

export const HIGHLIGHTER_OPACITY = 0.35;

/** Empty, "#000" and "#000000" mean the default ink colour. */
export function isDefaultColor(color: string | null | undefined): boolean {
  const text = (color ?? "").trim().toLowerCase();
  return text === "" || text === "#000" || text === "#000000";
}

/** Sets the context up for a stroke of this tool, colour and width. */
export function penStyle(
  ctx: CanvasRenderingContext2D,
  tool: string | null,
  color: string | null,
  width: number,
  defaultColor: string,
): void {
  ctx.globalAlpha = tool === "highlighter" ? HIGHLIGHTER_OPACITY : 1;
  ctx.strokeStyle = isDefaultColor(color) ? defaultColor : color!;
  ctx.lineWidth = width;
}

export interface DrawOptions {
  /** The theme's primary text colour. */
  defaultColor: string;
  /** Strokes moved by a drag being previewed. */
  previewed?: { ids: ReadonlySet<string>; preview: Preview | null };
}

/** Draws the strokes reaching into `area` (sheet coordinates) in list order. */
export function drawStrokes(
  ctx: CanvasRenderingContext2D,
  placed: readonly PlacedStroke[],
  area: Bounds,
  options: DrawOptions,
): void {
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  const moving = options.previewed?.preview ? options.previewed : null;
  for (const p of placed) {
    let points: Point[] = p.points;
    let b = p.bounds;
    if (moving?.ids.has(p.stroke.id)) {
      points = previewPoints(moving.preview, p.points);
      b = boundsOf(points);
    }
    const half = p.width / 2;
    if (
      b.maxX + half < area.minX ||
      b.minX - half > area.maxX ||
      b.maxY + half < area.minY ||
      b.minY - half > area.maxY
    ) {
      continue;
    }
    penStyle(ctx, p.stroke.tool, p.stroke.color, p.width, options.defaultColor);
    ctx.stroke(strokePath(points, fitTolerance(p.stroke.written_zoom)));
  }
  ctx.globalAlpha = 1;
}
