// One open note's (or document's) ink: its strokes, what is selected, the drag being previewed,
// and undo and redo. Every change becomes operations appended to the strokes' logs and saved in
// order; nothing here touches the DOM.

import type { NewOp } from "../../data/store/ink.ts";
import type { InkStroke, StrokeRow } from "../../data/store/ink-records.ts";
import type { Point } from "../../data/store/points.ts";
import { frameAround, previewPoints, type Frame, type Preview } from "./frame.ts";
import { clickHit, lassoHits } from "./hit.ts";
import { inverseOf, makeOp, moveOp, type InkOp } from "./ops.ts";
import { pageTop, placeStrokes, type PageGeometry, type PlacedStroke } from "./place.ts";
import { originOf } from "./transform.ts";

export const UNDO_LIMIT = 100;

export type InkChange = "ink" | "overlay";

/** Where the ink layer's changes go; each answers false (or throws) when not saved. */
export interface InkSaver {
  saveOps(ops: readonly NewOp[]): Promise<boolean>;
  saveStrokes(strokes: readonly StrokeRow[]): Promise<boolean>;
  /** Called before each save: the note now holds ink. */
  markInked?(): void;
}

interface UndoEntry {
  ops: InkOp[];
  inverse: InkOp[];
  regionBefore: Point[] | null;
  angleBefore: number;
  regionAfter: Point[] | null;
  angleAfter: number;
  /** Whether applying it selects the strokes it touches (not for writing and erasing). */
  select: boolean;
}

interface Apply {
  record: boolean;
  select: boolean;
  region: Point[] | null;
  angle: number;
}

/** Inserts by `created_at`: before the first stroke with a later or missing one. */
export function insertByTime(list: InkStroke[], stroke: InkStroke): void {
  const at = stroke.created_at;
  const before =
    at === null ? -1 : list.findIndex((s) => s.created_at === null || s.created_at > at);
  if (before < 0) list.push(stroke);
  else list.splice(before, 0, stroke);
}

export class InkModel {
  strokes: InkStroke[] = [];
  placed: PlacedStroke[] = [];
  selected = new Set<string>();
  /** The lasso being drawn, in sheet coordinates. */
  lasso: Point[] | null = null;
  /** The polygon of the last lasso selection, moved along with the selection. */
  region: Point[] | null = null;
  angle = 0;
  preview: Preview | null = null;
  readonly #undo: UndoEntry[] = [];
  readonly #redo: UndoEntry[] = [];
  #saving: Promise<void> = Promise.resolve();
  #erased: InkOp[] = [];
  readonly #pages: PageGeometry;
  readonly #saver: InkSaver;
  readonly #warn: (message: string, error?: unknown) => void;
  readonly #changed: (what: InkChange) => void;
  /** Ops applied and strokes written here since the model was made. */
  edits = 0;

  constructor(options: {
    pages: PageGeometry;
    saver: InkSaver;
    /** Told after every change: "overlay" when only the lasso being drawn moved. */
    changed?: (what: InkChange) => void;
    warn?: (message: string, error?: unknown) => void;
  }) {
    this.#pages = options.pages;
    this.#saver = options.saver;
    this.#changed = options.changed ?? (() => {});
    this.#warn = options.warn ?? ((message, error) => console.warn(message, error));
  }

  get pages(): PageGeometry {
    return this.#pages;
  }

  get canUndo(): boolean {
    return this.#undo.length > 0;
  }

  get canRedo(): boolean {
    return this.#redo.length > 0;
  }

  /** Settles once everything handed to the saver so far has been saved (or failed). */
  saved(): Promise<void> {
    return this.#saving;
  }

  /** Takes a freshly loaded list; selected strokes that are gone or deleted drop out. */
  setStrokes(strokes: InkStroke[]): void {
    this.strokes = strokes;
    this.#place();
    this.#keepShownSelection();
    this.#changed("ink");
  }

  #place(): void {
    this.placed = placeStrokes(this.strokes, this.#pages);
  }

  #keepShownSelection(): void {
    const shown = new Set(this.placed.map((p) => p.stroke.id));
    for (const id of this.selected) if (!shown.has(id)) this.selected.delete(id);
    if (this.selected.size === 0) this.region = null;
  }

  #save(run: () => Promise<boolean>): void {
    this.#saving = this.#saving.then(async () => {
      try {
        this.#saver.markInked?.();
        if (!(await run())) this.#warn("Ink layer: the local copy did not take the ink.");
      } catch (error) {
        this.#warn("Ink layer: saving failed:", error);
      }
    });
  }

  #byId(): Map<string, InkStroke> {
    return new Map(this.strokes.map((s) => [s.id, s]));
  }

  #apply(ops: InkOp[], how: Apply): void {
    this.preview = null;
    this.edits++;
    const regionBefore = this.region;
    const angleBefore = this.angle;
    this.region = how.region;
    this.angle = how.angle;
    const byId = this.#byId();
    if (how.record) {
      this.#push({
        ops,
        inverse: inverseOf(ops, byId),
        regionBefore,
        angleBefore,
        regionAfter: how.region,
        angleAfter: how.angle,
        select: how.select,
      });
    }
    const at = new Date().toISOString();
    const stamped = ops.map((op) => ({ ...op, id: crypto.randomUUID(), created_at: at }));
    for (const op of stamped) {
      const stroke = byId.get(op.stroke_id);
      stroke?.ops.push({
        id: op.id,
        stroke_id: op.stroke_id,
        op: op.op,
        payload: op.payload,
        created_at: at,
        device_id: null,
        origin: null,
        seq: null,
        stamp: null,
      });
    }
    if (how.select) this.selected = new Set(stamped.map((op) => op.stroke_id));
    this.#place();
    this.#keepShownSelection();
    this.#save(() => this.#saver.saveOps(stamped));
    this.#changed("ink");
  }

  #push(entry: UndoEntry): void {
    this.#undo.push(entry);
    if (this.#undo.length > UNDO_LIMIT) this.#undo.shift();
    this.#redo.length = 0;
  }

  /** Undo and redo both append: an entry's inverse, or its ops again. */
  #step(from: UndoEntry[], to: UndoEntry[], back: boolean): boolean {
    const entry = from.pop();
    if (!entry) return false;
    to.push(entry);
    this.#apply(back ? entry.inverse : entry.ops, {
      record: false,
      select: entry.select,
      region: back ? entry.regionBefore : entry.regionAfter,
      angle: back ? entry.angleBefore : entry.angleAfter,
    });
    return true;
  }

  undo(): boolean {
    return this.#step(this.#undo, this.#redo, true);
  }

  redo(): boolean {
    return this.#step(this.#redo, this.#undo, false);
  }

  /** An entry for ink written or erased: the selection and its region stay as they are. */
  #pushInPlace(ops: InkOp[], inverse: InkOp[]): void {
    this.#push({
      ops,
      inverse,
      regionBefore: this.region,
      angleBefore: this.angle,
      regionAfter: this.region,
      angleAfter: this.angle,
      select: false,
    });
  }

  /** Ops for the selection, recorded for undo; the selection follows them. */
  applyToSelection(ops: InkOp[], region: Point[] | null, angle: number): void {
    this.#apply(ops, { record: true, select: true, region, angle });
  }

  /** Adds a stroke written here: drawn at once, saved, and undone by a `delete`. */
  addStroke(stroke: InkStroke): void {
    this.edits++;
    insertByTime(this.strokes, stroke);
    this.#place();
    const row: StrokeRow = { ...stroke };
    delete (row as Partial<InkStroke>).ops;
    this.#save(() => this.#saver.saveStrokes([row]));
    this.#pushInPlace([makeOp(stroke.id, "restore")], [makeOp(stroke.id, "delete")]);
    this.#changed("ink");
  }

  /** Deletes strokes under the eraser; one gesture is one undo entry (see `endErase`). */
  erase(ids: Iterable<string>): void {
    const ops = [...new Set(ids)].map((id) => makeOp(id, "delete"));
    if (ops.length === 0) return;
    this.#erased.push(...ops);
    this.#apply(ops, { record: false, select: false, region: this.region, angle: this.angle });
  }

  endErase(): void {
    if (this.#erased.length === 0) return;
    this.#pushInPlace(this.#erased, inverseOf(this.#erased, this.#byId()));
    this.#erased = [];
  }

  deleteSelected(): boolean {
    if (this.selected.size === 0) return false;
    const ops = [...this.selected].map((id) => makeOp(id, "delete"));
    this.#apply(ops, { record: true, select: true, region: null, angle: 0 });
    this.selected.clear();
    this.#changed("ink");
    return true;
  }

  /** Selects what the lasso polygon takes; a lasso around nothing leaves no region. */
  selectLasso(polygon: Point[]): void {
    const hits = lassoHits(this.placed, polygon);
    this.selected = new Set(hits.map((p) => p.stroke.id));
    this.region = hits.length > 0 ? polygon : null;
    this.angle = 0;
    this.lasso = null;
    this.#changed("ink");
  }

  /** Selects the topmost stroke near a click, or nothing. */
  selectAt(x: number, y: number, tolerance: number): void {
    const hit = clickHit(this.placed, x, y, tolerance);
    this.selected = new Set(hit ? [hit.stroke.id] : []);
    this.region = null;
    this.angle = 0;
    this.lasso = null;
    this.#changed("ink");
  }

  clearSelection(): void {
    this.selected = new Set();
    this.region = null;
    this.angle = 0;
    this.lasso = null;
    this.preview = null;
    this.#changed("ink");
  }

  setLasso(lasso: Point[] | null): void {
    this.lasso = lasso;
    this.#changed("overlay");
  }

  setPreview(preview: Preview | null): void {
    this.preview = preview;
    this.#changed("ink");
  }

  selectedPlaced(): PlacedStroke[] {
    return this.placed.filter((p) => this.selected.has(p.stroke.id));
  }

  /** The selection frame with the preview applied, or null with nothing selected. */
  frame(zoom: number): Frame | null {
    const chosen = this.selectedPlaced();
    if (chosen.length === 0) return null;
    const turning = this.preview?.kind === "rotate" ? this.preview.angle : 0;
    if (this.region) {
      return frameAround(previewPoints(this.preview, this.region), this.angle + turning, 0, zoom);
    }
    const points = chosen.flatMap((p) => previewPoints(this.preview, p.points));
    const pad = Math.max(...chosen.map((p) => p.width / 2));
    return frameAround(points, this.angle + turning, pad, zoom);
  }

  /** Turns the previewed drag into operations for every selected stroke. */
  commitPreview(): void {
    const preview = this.preview;
    if (!preview) return;
    const ops: InkOp[] = [];
    for (const p of this.selectedPlaced()) {
      const t = p.display.transform;
      const id = p.stroke.id;
      if (preview.kind === "move") {
        ops.push(moveOp(id, t.move.x + preview.dx, t.move.y + preview.dy, t.page));
        continue;
      }
      const origin = originOf(t);
      const top = pageTop(p.display.page, this.#pages);
      if (preview.kind === "rotate") {
        const rx = preview.cx - origin.x;
        const ry = preview.cy - top - origin.y;
        ops.push(makeOp(id, "rotate", { angle: preview.angle, rx, ry }));
      } else {
        const rx = preview.ax - origin.x;
        const ry = preview.ay - top - origin.y;
        ops.push(makeOp(id, "scale", { s: preview.s, rx, ry }));
      }
    }
    const region = this.region ? previewPoints(preview, this.region) : null;
    const angle = this.angle + (preview.kind === "rotate" ? preview.angle : 0);
    if (ops.length === 0) {
      this.setPreview(null);
      return;
    }
    this.applyToSelection(ops, region, angle);
  }
}
