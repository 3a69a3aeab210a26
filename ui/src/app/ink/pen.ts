// Writing ink here: the pen settings the toolbar control chooses, and one stroke being written,
// smoothed and fitted as the pointer moves, with the pen's pressure where the device reports it.

import type { InkStroke } from "../../data/store/ink-records.ts";
import type { Point } from "../../data/store/points.ts";
import { fitTolerance, StrokeFitter } from "./fit.ts";
import { pageAt, pageTop, type PageGeometry } from "./place.ts";

export type InkTool = "pen" | "highlighter" | "eraser" | "lasso";

export interface PenSettings {
  /** The tool in hand, or null while the sheet is for typing. */
  tool: InkTool | null;
  color: string;
  /** Width in page pixels before pressure. */
  width: number;
}

export interface Swatch {
  label: string;
  value: string;
}

/** The default colour follows the theme's text colour; the rest are fixed. */
export const PEN_COLORS: readonly Swatch[] = [
  { label: "Default", value: "#000000" },
  { label: "Blue", value: "#2f6fdf" },
  { label: "Red", value: "#d93a3a" },
  { label: "Green", value: "#2e9d57" },
  { label: "Purple", value: "#8a4fd8" },
];

export const HIGHLIGHTER_COLORS: readonly Swatch[] = [
  { label: "Yellow", value: "#f5d90a" },
  { label: "Green", value: "#5fd38d" },
  { label: "Pink", value: "#ff7eb6" },
  { label: "Blue", value: "#6cb6ff" },
];

export const PEN_WIDTHS: readonly number[] = [1, 2, 4, 8];
export const HIGHLIGHTER_WIDTHS: readonly number[] = [10, 16, 24];

export const DEFAULT_PEN: PenSettings = { tool: null, color: "#000000", width: 2 };

/** The colours and widths offered for a tool. */
export function choicesFor(tool: InkTool | null): {
  colors: readonly Swatch[];
  widths: readonly number[];
} {
  if (tool === "highlighter") return { colors: HIGHLIGHTER_COLORS, widths: HIGHLIGHTER_WIDTHS };
  if (tool === "pen") return { colors: PEN_COLORS, widths: PEN_WIDTHS };
  return { colors: [], widths: [] };
}

/** Switching tools keeps a colour and width the new tool offers, else takes its first. */
export function withTool(settings: PenSettings, tool: InkTool | null): PenSettings {
  const { colors, widths } = choicesFor(tool);
  if (colors.length === 0) return { ...settings, tool };
  const color = colors.some((c) => c.value === settings.color) ? settings.color : colors[0]!.value;
  const width = widths.includes(settings.width)
    ? settings.width
    : widths[Math.min(1, widths.length - 1)]!;
  return { tool, color, width };
}

/** Weight of a new sample against the smoothed point before it. */
const SMOOTHING = 0.5;

export interface Sample {
  x: number;
  y: number;
  /** Pen pressure 0..1, or null when the device reports none. */
  pressure: number | null;
}

/** Pressure counts only from a pen; mice and touchpads report a fixed 0.5 while pressed. */
export function pressureOf(event: { pointerType: string; pressure: number }): number | null {
  return event.pointerType === "pen" && event.pressure > 0 ? event.pressure : null;
}

/** One stroke being written, in sheet coordinates; its points are stored page-relative. */
export class StrokeWriter {
  readonly page: number;
  readonly fitter: StrokeFitter;
  readonly #top: number;
  readonly #settings: PenSettings & { tool: "pen" | "highlighter" };
  readonly #zoom: number;
  #last: [number, number] | null = null;
  #raw: Sample | null = null;
  #pressureSum = 0;
  #pressureCount = 0;

  constructor(
    start: Sample,
    settings: PenSettings & { tool: "pen" | "highlighter" },
    zoom: number,
    pages: PageGeometry,
  ) {
    this.page = pageAt(start.y, pages);
    this.#top = pageTop(this.page, pages);
    this.#settings = settings;
    this.#zoom = zoom;
    this.fitter = new StrokeFitter(fitTolerance(zoom));
    this.add(start);
  }

  /** Adds a sample smoothed towards the last point; jitter under half a screen pixel is dropped. */
  add(sample: Sample): void {
    this.#raw = sample;
    if (sample.pressure !== null) {
      this.#pressureSum += sample.pressure;
      this.#pressureCount++;
    }
    const last = this.#last;
    const x = last ? last[0] + (sample.x - last[0]) * SMOOTHING : sample.x;
    const y = last ? last[1] + (sample.y - last[1]) * SMOOTHING : sample.y;
    if (last && Math.hypot(x - last[0], y - last[1]) * this.#zoom < 0.5) return;
    this.#last = [x, y];
    this.fitter.add([x, y - this.#top]);
  }

  /** The line width: the chosen width, scaled by 0.5 + the mean pressure when there was any. */
  get width(): number {
    if (this.#pressureCount === 0) return this.#settings.width;
    const factor = 0.5 + this.#pressureSum / this.#pressureCount;
    return Math.round(this.#settings.width * factor * 100) / 100;
  }

  /** Offset of the written points on the sheet. */
  get top(): number {
    return this.#top;
  }

  /** The finished stroke, ending where the pointer lifted. */
  finish(target: { noteId: string } | { documentId: string }, now: Date = new Date()): InkStroke {
    const raw = this.#raw;
    const last = this.#last;
    if (raw && last && (raw.x !== last[0] || raw.y !== last[1])) {
      this.fitter.add([raw.x, raw.y - this.#top]);
    }
    const points: Point[] = this.fitter.points.map(([x, y]) => [x as number, y as number]);
    return {
      id: crypto.randomUUID(),
      note_id: "noteId" in target ? target.noteId : null,
      document_id: "documentId" in target ? target.documentId : null,
      page: this.page,
      points,
      tool: this.#settings.tool,
      color: this.#settings.color,
      width: this.width,
      written_zoom: this.#zoom,
      video_ts: null,
      created_at: now.toISOString(),
      device_id: null,
      origin: null,
      seq: null,
      ops: [],
    };
  }
}
