// The selection frame: an oriented rectangle at the selection angle, its corner and rotation
// handles, and the drags they start. Sizes are screen pixels divided by the zoom.

import type { Point } from "../../data/store/points.ts";
import type { Vec } from "./transform.ts";

export interface Frame {
  /** Top-left, top-right, bottom-right, bottom-left in the frame's own orientation. */
  corners: [Vec, Vec, Vec, Vec];
  center: Vec;
  angle: number;
  /** Middle of the top edge and the rotation handle beyond it. */
  topMiddle: Vec;
  handle: Vec;
}

export const HANDLE_GAP = 28;
export const HANDLE_REACH = 10;

/** The frame bounding `points` at `angle`, enlarged by `pad` on every side. */
export function frameAround(
  points: readonly Point[],
  angle: number,
  pad: number,
  zoom: number,
): Frame | null {
  if (points.length === 0) return null;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  let minU = Infinity;
  let minV = Infinity;
  let maxU = -Infinity;
  let maxV = -Infinity;
  for (const [x, y] of points as [number, number][]) {
    // Into the frame's own axes.
    const u = x * cos + y * sin;
    const v = -x * sin + y * cos;
    minU = Math.min(minU, u);
    maxU = Math.max(maxU, u);
    minV = Math.min(minV, v);
    maxV = Math.max(maxV, v);
  }
  minU -= pad;
  minV -= pad;
  maxU += pad;
  maxV += pad;
  const back = (u: number, v: number): Vec => ({ x: u * cos - v * sin, y: u * sin + v * cos });
  const up = { x: sin, y: -cos };
  const topMiddle = back((minU + maxU) / 2, minV);
  const gap = HANDLE_GAP / zoom;
  return {
    corners: [back(minU, minV), back(maxU, minV), back(maxU, maxV), back(minU, maxV)],
    center: back((minU + maxU) / 2, (minV + maxV) / 2),
    angle,
    topMiddle,
    handle: { x: topMiddle.x + up.x * gap, y: topMiddle.y + up.y * gap },
  };
}

export type FrameHit = { kind: "rotate" } | { kind: "scale"; corner: number } | { kind: "move" };

/** What a pointer at (x, y) would grab: the rotation handle, a corner, or the inside. */
export function hitFrame(frame: Frame, x: number, y: number, zoom: number): FrameHit | null {
  const reach = HANDLE_REACH / zoom;
  if (Math.hypot(x - frame.handle.x, y - frame.handle.y) <= reach) return { kind: "rotate" };
  const corner = frame.corners.findIndex((c) => Math.hypot(x - c.x, y - c.y) <= reach);
  if (corner >= 0) return { kind: "scale", corner };
  const [a, b, , d] = frame.corners;
  const ux = b.x - a.x;
  const uy = b.y - a.y;
  const vx = d.x - a.x;
  const vy = d.y - a.y;
  const along = (x - a.x) * ux + (y - a.y) * uy;
  const down = (x - a.x) * vx + (y - a.y) * vy;
  if (along >= 0 && along <= ux * ux + uy * uy && down >= 0 && down <= vx * vx + vy * vy) {
    return { kind: "move" };
  }
  return null;
}

const RESIZE_CURSORS = ["nwse-resize", "nesw-resize", "nwse-resize", "nesw-resize"];

export function cursorFor(hit: FrameHit | null, angle: number): string {
  if (!hit) return "";
  if (hit.kind === "rotate") return "grab";
  if (hit.kind === "move") return "move";
  const turn = Math.round(angle / (Math.PI / 2));
  return RESIZE_CURSORS[(((hit.corner + turn) % 4) + 4) % 4] as string;
}

/** A drag being previewed, in sheet coordinates. */
export type Preview =
  | { kind: "move"; dx: number; dy: number }
  | { kind: "rotate"; angle: number; cx: number; cy: number }
  | { kind: "scale"; s: number; ax: number; ay: number };

export function previewPoint(preview: Preview | null, x: number, y: number): [number, number] {
  if (!preview) return [x, y];
  switch (preview.kind) {
    case "move":
      return [x + preview.dx, y + preview.dy];
    case "scale":
      return [preview.ax + (x - preview.ax) * preview.s, preview.ay + (y - preview.ay) * preview.s];
    case "rotate": {
      const cos = Math.cos(preview.angle);
      const sin = Math.sin(preview.angle);
      const dx = x - preview.cx;
      const dy = y - preview.cy;
      return [preview.cx + dx * cos - dy * sin, preview.cy + dx * sin + dy * cos];
    }
  }
}

export function previewPoints(preview: Preview | null, points: readonly Point[]): Point[] {
  return points.map(([x, y]) => previewPoint(preview, x as number, y as number));
}

const STEP = Math.PI / 12;

/** The rotation between where the drag started and the pointer, about the centre. */
export function dragAngle(center: Vec, start: Vec, pointer: Vec, snap: boolean): number {
  const a =
    Math.atan2(pointer.y - center.y, pointer.x - center.x) -
    Math.atan2(start.y - center.y, start.x - center.x);
  return snap ? Math.round(a / STEP) * STEP : a;
}

/** The scale of a corner drag: the pointer projected on the anchor–corner line, at least 0.05. */
export function dragScale(anchor: Vec, corner: Vec, pointer: Vec): number {
  const cx = corner.x - anchor.x;
  const cy = corner.y - anchor.y;
  const length = cx * cx + cy * cy;
  if (length === 0) return 1;
  return Math.max(0.05, ((pointer.x - anchor.x) * cx + (pointer.y - anchor.y) * cy) / length);
}
