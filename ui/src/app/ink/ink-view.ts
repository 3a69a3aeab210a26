// The ink layer on the page: canvas bands over the visible part of the sheet, a wet canvas for
// the stroke being written, an SVG overlay for the lasso and the selection frame, and the
// pointer and key input of the ink tools.

import { inDesktopHost, invoke } from "../../lib/host.ts";
import type { Point } from "../../data/store/points.ts";
import { drawStrokes, penStyle } from "./draw.ts";
import { pathOf } from "./fit.ts";
import { cursorFor, dragAngle, dragScale, hitFrame, previewPoints, type Frame } from "./frame.ts";
import { clickHit } from "./hit.ts";
import { applyLinked, type LinkedInk } from "./live.ts";
import { InkModel, type InkSaver } from "./model.ts";
import { StrokeWriter, pressureOf, type PenSettings } from "./pen.ts";
import { lastInkPage, type PageGeometry } from "./place.ts";
import type { InkSource, InkTarget } from "./source.ts";
import { defaultInkColor, watchTheme } from "./theme-color.ts";
import type { Vec } from "./transform.ts";
import { WetArea } from "./wet.ts";
import "./ink-layer.css";

export const BAND_HEIGHT = 512;
/** Bands kept beyond the visible area, above and below. */
export const BAND_MARGIN = 512;
/** Strokes this close to a band's edge are drawn into it too, so lines join across bands. */
export const BAND_OVERLAP = 32;
export const MAX_CANVAS_WIDTH = 8192;
const CLICK_REACH = 4;
const LASSO_CLICK = 3;
const ERASER_REACH = 6;
const MARCH_MS = 50;

export interface InkViewState {
  target: InkTarget;
  pages: PageGeometry;
  pageCount: number;
  zoom: number;
  /** The scale the sheet renders at (its sharp-zoom factor), when not the zoom. */
  renderZoom?: number;
  /** The visible part of the sheet, in sheet pixels. */
  visible: { top: number; bottom: number };
  pen: PenSettings;
  /** The host's pane is the active one: only then do the ink keys work (true when missing). */
  active?: boolean;
  onLeaveLasso?(): void;
  onLastInkPage?(page: number): void;
}

interface Band {
  canvas: HTMLCanvasElement;
  scale: number;
  height: number;
  drawn: number;
}

type Drag =
  | { kind: "lasso"; points: Point[] }
  | { kind: "move"; start: Vec }
  | { kind: "rotate"; start: Vec; center: Vec }
  | { kind: "scale"; anchor: Vec; corner: Vec }
  | { kind: "write"; writer: StrokeWriter }
  | { kind: "erase" };

const SVG = "http://www.w3.org/2000/svg";

function svg<K extends keyof SVGElementTagNameMap>(
  name: K,
  parent: Element,
): SVGElementTagNameMap[K] {
  const element = document.createElementNS(SVG, name);
  parent.appendChild(element);
  return element;
}

function pathData(points: readonly Point[], close: boolean): string {
  if (points.length === 0) return "";
  const [first, ...rest] = points as [number, number][];
  return (
    `M${first![0]} ${first![1]}` + rest.map(([x, y]) => `L${x} ${y}`).join("") + (close ? "Z" : "")
  );
}

/** Whether a polygon runs clockwise on screen (y down), for the direction the dashes march. */
function clockwise(points: readonly Point[]): boolean {
  let sum = 0;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    sum +=
      (points[j]![0] as number) * (points[i]![1] as number) -
      (points[i]![0] as number) * (points[j]![1] as number);
  }
  return sum > 0;
}

function inTextField(target: EventTarget | null): boolean {
  const element = target instanceof Element ? target : null;
  return !!element?.closest(
    "input, textarea, select, [contenteditable=''], [contenteditable='true']",
  );
}

function showPointer(): void {
  if (inDesktopHost()) invoke("show_pointer").catch(() => {});
}

export class InkView {
  readonly model: InkModel;
  readonly #root: HTMLElement;
  readonly #bands = new Map<number, Band>();
  readonly #wet: HTMLCanvasElement;
  readonly #overlay: SVGSVGElement;
  readonly #source: InkSource;
  #state: InkViewState;
  #inkVersion = 0;
  #frame = 0;
  #loading = true;
  #loads = 0;
  #drag: Drag | null = null;
  #textColor = "";
  /** Whether `#textColor` was read since the last theme change. */
  #textColorRead = false;
  #lastPage = -1;
  /** Where the wet canvas sits on the sheet, and what its last repaint drew. */
  #wetTop = NaN;
  readonly #wetArea = new WetArea();
  #march = 0;
  #marchTimer: ReturnType<typeof setInterval> | null = null;
  #destroyed = false;
  readonly #cleanup: (() => void)[] = [];

  constructor(root: HTMLElement, source: InkSource, saver: InkSaver, state: InkViewState) {
    this.#root = root;
    this.#source = source;
    this.#state = state;
    root.classList.add("ink-layer");
    this.model = new InkModel({
      pages: state.pages,
      saver,
      changed: (what) => (what === "ink" ? this.#inkChanged() : this.#schedule()),
    });
    this.#wet = document.createElement("canvas");
    this.#wet.className = "ink-wet";
    this.#overlay = document.createElementNS(SVG, "svg");
    this.#overlay.classList.add("ink-overlay");
    root.append(this.#wet, this.#overlay);

    const on = <K extends keyof HTMLElementEventMap>(
      target: HTMLElement | Window,
      type: K,
      handler: (event: HTMLElementEventMap[K]) => void,
    ) => {
      target.addEventListener(type, handler as EventListener);
      this.#cleanup.push(() => target.removeEventListener(type, handler as EventListener));
    };
    on(root, "pointerdown", (e) => this.#pointerDown(e));
    on(root, "pointermove", (e) => this.#pointerMove(e));
    on(root, "pointerup", (e) => this.#pointerUp(e));
    on(root, "pointercancel", () => this.#pointerCancel());
    on(window, "keydown", (e) => this.#key(e));
    on(window, "resize", () => this.#schedule());
    this.#cleanup.push(source.subscribe((linked) => this.#linked(linked)));
    this.#cleanup.push(
      watchTheme(() => {
        this.#textColorRead = false;
        this.#schedule();
      }),
    );
    void this.#load();
  }

  update(state: InkViewState): void {
    const leftLasso = this.#state.pen.tool === "lasso" && state.pen.tool !== "lasso";
    this.#state = state;
    if (leftLasso) this.model.clearSelection();
    this.#schedule();
  }

  destroy(): void {
    this.#destroyed = true;
    this.#loads++;
    cancelAnimationFrame(this.#frame);
    if (this.#marchTimer !== null) clearInterval(this.#marchTimer);
    for (const undo of this.#cleanup) undo();
    for (const band of this.#bands.values()) band.canvas.remove();
    this.#bands.clear();
    this.#wet.remove();
    this.#overlay.remove();
  }

  /** Loads after every save handed over so far; loads again when edits came in meanwhile. */
  async #load(): Promise<void> {
    const load = ++this.#loads;
    for (;;) {
      await this.model.saved();
      const edits = this.model.edits;
      const strokes = await this.#source.load();
      if (load !== this.#loads) return;
      // Ink changed here while the store was read: read again, after its save.
      if (edits !== this.model.edits) continue;
      this.#loading = false;
      this.model.setStrokes(strokes ?? []);
      return;
    }
  }

  #linked(linked: LinkedInk | null): void {
    const merged =
      linked && !this.#loading
        ? applyLinked(this.model.strokes, linked, this.#source.belongs)
        : null;
    if (merged) this.model.setStrokes(merged);
    else void this.#load();
  }

  #inkChanged(): void {
    this.#inkVersion++;
    const last = lastInkPage(this.model.placed, this.#state.pages);
    if (last !== this.#lastPage) {
      this.#lastPage = last;
      this.#state.onLastInkPage?.(last);
    }
    this.#schedule();
  }

  #schedule(): void {
    if (this.#frame || this.#destroyed) return;
    this.#frame = requestAnimationFrame(() => {
      this.#frame = 0;
      this.#paint();
    });
  }

  get #zoom(): number {
    return this.#state.zoom;
  }

  #sheetHeight(): number {
    const { pages, pageCount } = this.#state;
    return Math.max(0, pageCount * pages.pitch - (pages.pitch - pages.height));
  }

  /** Backing pixels per sheet pixel, kept so that no canvas is wider than 8192. */
  #resolution(): number {
    const wanted = (window.devicePixelRatio || 1) * (this.#state.renderZoom ?? this.#zoom);
    return Math.min(wanted, MAX_CANVAS_WIDTH / this.#state.pages.width);
  }

  #paint(): void {
    const { pages, pen } = this.#state;
    const zoom = this.#zoom;
    const height = this.#sheetHeight();
    const shown = this.model.strokes.length > 0 || pen.tool !== null;
    this.#root.hidden = !shown;
    this.#root.classList.toggle("is-lasso", pen.tool === "lasso");
    this.#root.classList.toggle("is-writing", pen.tool !== null && pen.tool !== "lasso");
    this.#root.style.width = `${pages.width * zoom}px`;
    this.#root.style.height = `${height * zoom}px`;
    // Read once, and again after a theme change: reading it forces a style pass every frame.
    if (!this.#textColorRead) {
      this.#textColorRead = true;
      const color = defaultInkColor(this.#root);
      if (color !== this.#textColor) {
        this.#textColor = color;
        this.#inkVersion++;
      }
    }
    this.#paintBands(height);
    if (this.#drag?.kind !== "write") this.#clearWet();
    this.#paintOverlay();
  }

  #paintBands(height: number): void {
    const { pages, visible } = this.#state;
    const zoom = this.#zoom;
    const scale = this.#resolution();
    const from = Math.max(0, Math.floor((visible.top - BAND_MARGIN) / BAND_HEIGHT));
    const to = Math.min(
      Math.ceil(height / BAND_HEIGHT) - 1,
      Math.floor((visible.bottom + BAND_MARGIN) / BAND_HEIGHT),
    );
    const showing = this.model.strokes.length > 0;
    for (const [index, band] of this.#bands) {
      if (!showing || index < from || index > to) {
        band.canvas.remove();
        this.#bands.delete(index);
      }
    }
    if (!showing) return;
    for (let index = from; index <= to; index++) {
      const top = index * BAND_HEIGHT;
      const bandHeight = Math.min(BAND_HEIGHT, height - top);
      let band = this.#bands.get(index);
      if (!band) {
        const canvas = document.createElement("canvas");
        canvas.className = "ink-band";
        this.#root.insertBefore(canvas, this.#wet);
        band = { canvas, scale: 0, height: 0, drawn: -1 };
        this.#bands.set(index, band);
      }
      const canvas = band.canvas;
      canvas.style.top = `${top * zoom}px`;
      canvas.style.width = `${pages.width * zoom}px`;
      canvas.style.height = `${bandHeight * zoom}px`;
      if (band.scale === scale && band.height === bandHeight && band.drawn === this.#inkVersion)
        continue;
      canvas.width = Math.ceil(pages.width * scale);
      canvas.height = Math.ceil(bandHeight * scale);
      band.scale = scale;
      band.height = bandHeight;
      band.drawn = this.#inkVersion;
      const ctx = canvas.getContext("2d");
      if (!ctx) continue;
      ctx.setTransform(scale, 0, 0, scale, 0, -top * scale);
      drawStrokes(
        ctx,
        this.model.placed,
        {
          minX: -BAND_OVERLAP,
          maxX: pages.width + BAND_OVERLAP,
          minY: top - BAND_OVERLAP,
          maxY: top + bandHeight + BAND_OVERLAP,
        },
        {
          defaultColor: this.#textColor,
          previewed: { ids: this.model.selected, preview: this.model.preview },
        },
      );
    }
  }

  #paintOverlay(): void {
    const { pages } = this.#state;
    const zoom = this.#zoom;
    const overlay = this.#overlay;
    overlay.setAttribute("viewBox", `0 0 ${pages.width} ${this.#sheetHeight()}`);
    overlay.replaceChildren();
    const px = (n: number) => n / zoom;
    const dashed = (d: string, className: string) => {
      const path = svg("path", overlay);
      path.setAttribute("d", d);
      path.setAttribute("class", className);
      path.setAttribute("stroke-width", String(px(1.5)));
      path.setAttribute("stroke-dasharray", `${px(5)} ${px(4)}`);
      return path;
    };
    const lasso = this.model.lasso;
    if (lasso) dashed(pathData(lasso, false), "ink-lasso");
    const region = this.model.region;
    const frame = this.model.frame(zoom);
    if (region && frame) {
      const outline = dashed(
        pathData(previewPoints(this.model.preview, region), true),
        "ink-region",
      );
      outline.setAttribute(
        "stroke-dashoffset",
        String(px(clockwise(region) ? -this.#march : this.#march)),
      );
    }
    this.#marching(!!region && !!frame);
    if (frame) this.#drawFrame(frame, px);
  }

  #drawFrame(frame: Frame, px: (n: number) => number): void {
    const overlay = this.#overlay;
    const outline = svg("polygon", overlay);
    outline.setAttribute("class", "ink-frame");
    outline.setAttribute("points", frame.corners.map((c) => `${c.x},${c.y}`).join(" "));
    outline.setAttribute("stroke-width", String(px(1)));
    const line = svg("line", overlay);
    line.setAttribute("class", "ink-frame");
    line.setAttribute("x1", String(frame.topMiddle.x));
    line.setAttribute("y1", String(frame.topMiddle.y));
    line.setAttribute("x2", String(frame.handle.x));
    line.setAttribute("y2", String(frame.handle.y));
    line.setAttribute("stroke-width", String(px(1)));
    for (const corner of frame.corners) {
      const dot = svg("circle", overlay);
      dot.setAttribute("class", "ink-corner");
      dot.setAttribute("cx", String(corner.x));
      dot.setAttribute("cy", String(corner.y));
      dot.setAttribute("r", String(px(5)));
    }
    const handle = svg("circle", overlay);
    handle.setAttribute("class", "ink-rotate");
    handle.setAttribute("cx", String(frame.handle.x));
    handle.setAttribute("cy", String(frame.handle.y));
    handle.setAttribute("r", String(px(6.5)));
  }

  /** The region's dashes advance 1 px every 50 ms, unless the user prefers less motion. */
  #marching(on: boolean): void {
    const still = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
    if (on && !still && this.#marchTimer === null) {
      this.#marchTimer = setInterval(() => {
        this.#march = (this.#march + 1) % 9;
        this.#paintOverlay();
      }, MARCH_MS);
    } else if ((!on || still) && this.#marchTimer !== null) {
      clearInterval(this.#marchTimer);
      this.#marchTimer = null;
    }
  }

  #toSheet(event: { clientX: number; clientY: number }): Vec {
    const rect = this.#root.getBoundingClientRect();
    // From the box as laid out, so a sheet scaled by a transform still maps right.
    const scale = rect.width / this.#state.pages.width || this.#zoom;
    return { x: (event.clientX - rect.left) / scale, y: (event.clientY - rect.top) / scale };
  }

  #pointerDown(event: PointerEvent): void {
    const tool = this.#state.pen.tool;
    const eraserEnd =
      event.pointerType === "pen" && (event.button === 5 || (event.buttons & 32) !== 0);
    if (tool === null || (event.button !== 0 && !eraserEnd)) return;
    event.preventDefault();
    try {
      this.#root.setPointerCapture(event.pointerId);
    } catch {
      // A pointer the browser no longer tracks: the drag still works while it stays over us.
    }
    const p = this.#toSheet(event);
    const zoom = this.#zoom;
    if (eraserEnd || tool === "eraser") {
      this.#drag = { kind: "erase" };
      this.#eraseAt(p);
    } else if (tool === "lasso") {
      const frame = this.model.frame(zoom);
      const hit = frame ? hitFrame(frame, p.x, p.y, zoom) : null;
      if (frame && hit?.kind === "rotate")
        this.#drag = { kind: "rotate", start: p, center: frame.center };
      else if (frame && hit?.kind === "scale") {
        this.#drag = {
          kind: "scale",
          corner: frame.corners[hit.corner]!,
          anchor: frame.corners[(hit.corner + 2) % 4]!,
        };
      } else if (hit?.kind === "move") this.#drag = { kind: "move", start: p };
      else {
        this.model.clearSelection();
        const points: Point[] = [[p.x, p.y]];
        this.#drag = { kind: "lasso", points };
        this.model.setLasso(points);
      }
    } else {
      const settings = { ...this.#state.pen, tool };
      const writer = new StrokeWriter(
        { ...p, pressure: pressureOf(event) },
        settings,
        zoom,
        this.#state.pages,
      );
      this.#drag = { kind: "write", writer };
      this.#paintWet();
    }
  }

  #pointerMove(event: PointerEvent): void {
    const drag = this.#drag;
    const p = this.#toSheet(event);
    const zoom = this.#zoom;
    if (!drag) {
      if (this.#state.pen.tool === "lasso") {
        const frame = this.model.frame(zoom);
        const hit = frame ? hitFrame(frame, p.x, p.y, zoom) : null;
        this.#root.style.cursor = cursorFor(hit, this.model.angle);
      }
      return;
    }
    switch (drag.kind) {
      case "lasso": {
        const last = drag.points[drag.points.length - 1]!;
        if (Math.hypot(p.x - (last[0] as number), p.y - (last[1] as number)) * zoom < 1) return;
        drag.points.push([p.x, p.y]);
        this.model.setLasso(drag.points);
        return;
      }
      case "move":
        this.model.setPreview({ kind: "move", dx: p.x - drag.start.x, dy: p.y - drag.start.y });
        return;
      case "rotate": {
        const angle = dragAngle(drag.center, drag.start, p, event.shiftKey);
        this.model.setPreview({ kind: "rotate", angle, cx: drag.center.x, cy: drag.center.y });
        return;
      }
      case "scale":
        this.model.setPreview({
          kind: "scale",
          s: dragScale(drag.anchor, drag.corner, p),
          ax: drag.anchor.x,
          ay: drag.anchor.y,
        });
        return;
      case "write": {
        const samples = event.getCoalescedEvents?.() ?? [];
        for (const sample of samples.length > 0 ? samples : [event]) {
          drag.writer.add({ ...this.#toSheet(sample), pressure: pressureOf(sample) });
        }
        this.#paintWet();
        return;
      }
      case "erase":
        this.#eraseAt(p);
        return;
    }
  }

  #pointerUp(event: PointerEvent): void {
    const drag = this.#drag;
    this.#drag = null;
    if (!drag) return;
    switch (drag.kind) {
      case "lasso": {
        const [start] = drag.points as [number, number][];
        const far = drag.points.some(
          ([x, y]) =>
            Math.hypot((x as number) - start![0], (y as number) - start![1]) * this.#zoom >
            LASSO_CLICK,
        );
        if (far) this.model.selectLasso(drag.points);
        else this.model.selectAt(start![0], start![1], CLICK_REACH / this.#zoom);
        return;
      }
      case "write": {
        drag.writer.add({ ...this.#toSheet(event), pressure: pressureOf(event) });
        // The wet stroke goes when the bands have drawn it, in the same frame.
        this.model.addStroke(drag.writer.finish(this.#state.target));
        return;
      }
      case "erase":
        this.model.endErase();
        return;
      default:
        this.model.commitPreview();
    }
  }

  #pointerCancel(): void {
    const drag = this.#drag;
    this.#drag = null;
    if (drag?.kind === "erase") this.model.endErase();
    if (drag?.kind === "write") this.#clearWet();
    this.model.setLasso(null);
    this.model.setPreview(null);
  }

  #eraseAt(p: Vec): void {
    const reach = ERASER_REACH / this.#zoom;
    const touched = this.model.placed.filter((s) => clickHit([s], p.x, p.y, reach));
    this.model.erase(touched.map((s) => s.stroke.id));
  }

  /**
   * The stroke being written, drawn over the visible part of the sheet: whole when it starts or
   * the canvas moved, else only where its tail changed (in whole backing pixels, so the edge
   * of the part redrawn meets the pixels kept without a seam).
   */
  #paintWet(): void {
    const drag = this.#drag;
    if (drag?.kind !== "write") return;
    const { pages, visible } = this.#state;
    const zoom = this.#zoom;
    const scale = this.#resolution();
    const top = Math.max(0, visible.top);
    const height = Math.max(1, Math.min(this.#sheetHeight(), visible.bottom) - top);
    const wet = this.#wet;
    const width = Math.ceil(pages.width * scale);
    const rows = Math.ceil(height * scale);
    if (wet.width !== width || wet.height !== rows || this.#wetTop !== top) {
      wet.style.top = `${top * zoom}px`;
      wet.style.width = `${pages.width * zoom}px`;
      wet.style.height = `${height * zoom}px`;
      wet.width = width;
      wet.height = rows;
      this.#wetTop = top;
      this.#wetArea.reset();
    }
    const ctx = wet.getContext("2d");
    if (!ctx) return;
    const writer = drag.writer;
    const { points, segments, committed } = writer.fitter;
    const area = this.#wetArea.next(points, segments, committed, writer.width);
    const offset = (writer.top - top) * scale;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.save();
    if (area) {
      const pad = (writer.width / 2) * scale + 2;
      const left = Math.max(0, Math.floor(area.minX * scale - pad));
      const up = Math.max(0, Math.floor(area.minY * scale + offset - pad));
      const right = Math.min(width, Math.ceil(area.maxX * scale + pad));
      const down = Math.min(rows, Math.ceil(area.maxY * scale + offset + pad));
      ctx.beginPath();
      ctx.rect(left, up, right - left, down - up);
      ctx.clip();
      ctx.clearRect(left, up, right - left, down - up);
    } else {
      ctx.clearRect(0, 0, width, rows);
    }
    ctx.setTransform(scale, 0, 0, scale, 0, offset);
    const pen = this.#state.pen;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    penStyle(ctx, pen.tool, pen.color, writer.width, this.#textColor);
    ctx.stroke(pathOf(points, segments));
    ctx.restore();
  }

  #clearWet(): void {
    if (this.#wet.width === 0) return;
    this.#wet.width = 0;
    this.#wet.height = 0;
  }

  #key(event: KeyboardEvent): void {
    if (this.#state.active === false || this.#root.hidden || inTextField(event.target)) return;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    let done = true;
    if (mod && key === "z" && !event.shiftKey) this.model.undo();
    else if (mod && ((key === "z" && event.shiftKey) || key === "y")) this.model.redo();
    else if (
      (event.key === "Backspace" || event.key === "Delete") &&
      this.model.selected.size > 0
    ) {
      this.model.deleteSelected();
    } else if (
      event.key === "Escape" &&
      (this.model.selected.size > 0 || this.#state.pen.tool === "lasso")
    ) {
      if (this.model.selected.size > 0) this.model.clearSelection();
      else this.#state.onLeaveLasso?.();
    } else done = false;
    if (!done) return;
    event.preventDefault();
    showPointer();
  }
}
