// The ink benchmark's page: the ink layer over a note sheet, and a bare canvas drawing the same
// polylines, each timed inside the frame that does the work. Canvas work is flushed with a
// one-pixel read so that rasterising counts in the frame that asked for it.

import type { InkStroke } from "../../ui/src/data/store/ink-records.ts";
import type { Point } from "../../ui/src/data/store/points.ts";
import { fitStroke, fitTolerance } from "../../ui/src/app/ink/fit.ts";
import { InkView, type InkViewState } from "../../ui/src/app/ink/ink-view.ts";
import { NOTE_PAGES } from "../../ui/src/app/ink/place.ts";
import { inkStroke } from "../../ui/src/app/ink/testing.ts";

export interface Figures {
  first_ms: number;
  frames_ms: number[];
}

const VIEW_HEIGHT = 700;

/** Seeded wandering strokes on page 1: the same page every run. */
function makeStrokes(count: number, pointsEach: number, seed: number): InkStroke[] {
  let state = seed;
  const next = () => (state = (state * 48271) % 2147483647) / 2147483647;
  const strokes: InkStroke[] = [];
  for (let s = 0; s < count; s++) {
    let x = 40 + next() * 730;
    let y = 40 + next() * 970;
    let heading = next() * Math.PI * 2;
    const points: Point[] = [];
    for (let i = 0; i < pointsEach; i++) {
      heading += (next() - 0.5) * 0.5;
      x = Math.min(810, Math.max(5, x + Math.cos(heading) * 1.5));
      y = Math.min(1050, Math.max(5, y + Math.sin(heading) * 1.5));
      points.push([Math.round(x * 100) / 100, Math.round(y * 100) / 100]);
    }
    strokes.push(inkStroke(points, { id: `s${s}`, note_id: "bench", created_at: null }));
  }
  return strokes;
}

const frame = () => new Promise<number>((done) => requestAnimationFrame(done));

function flush(canvases: Iterable<HTMLCanvasElement>): void {
  for (const canvas of canvases) {
    if (canvas.width > 0 && canvas.height > 0) canvas.getContext("2d")?.getImageData(0, 0, 1, 1);
  }
}

/** Time from the first rAF callback of a frame to one registered after the work was asked for. */
async function timedFrame(ask: () => void, after: () => void): Promise<number> {
  let start = 0;
  requestAnimationFrame(() => (start = performance.now()));
  ask();
  return new Promise((done) =>
    requestAnimationFrame(() => {
      after();
      done(performance.now() - start);
    }),
  );
}

function scroller(height: number): { box: HTMLDivElement; sheet: HTMLDivElement } {
  document.body.replaceChildren();
  const box = document.createElement("div");
  box.style.cssText = `height:${VIEW_HEIGHT}px;width:1700px;overflow:auto;position:relative`;
  const sheet = document.createElement("div");
  sheet.style.cssText = `position:relative;width:${NOTE_PAGES.width * 2}px;height:${height}px`;
  box.append(sheet);
  document.body.append(box);
  return { box, sheet };
}

/** The ink layer over `sheet` with these strokes; answers it with the frame that first drew them. */
async function openLayer(
  sheet: HTMLElement,
  strokes: InkStroke[],
  state: InkViewState,
): Promise<{ view: InkView; root: HTMLElement; first: number }> {
  const root = document.createElement("div");
  root.style.position = "absolute";
  sheet.append(root);
  let start = 0;
  let loaded!: () => void;
  const ready = new Promise<void>((done) => (loaded = done));
  const view = new InkView(
    root,
    {
      // The frame starts before the layer asks for its first paint.
      load: async () => {
        requestAnimationFrame(() => (start = performance.now()));
        setTimeout(loaded, 0);
        return strokes;
      },
      subscribe: () => () => {},
      belongs: () => true,
    },
    { saveOps: async () => true, saveStrokes: async () => true },
    state,
  );
  await ready;
  const first = await new Promise<number>((done) =>
    requestAnimationFrame(() => {
      flush(root.querySelectorAll("canvas"));
      done(performance.now() - start);
    }),
  );
  return { view, root, first };
}

/** The ink layer at zoom 2 over one page, scrolled `step` px a frame to the bottom. */
async function layerScroll(strokes: InkStroke[], step: number): Promise<Figures> {
  const zoom = 2;
  const { box, sheet } = scroller(NOTE_PAGES.height * zoom);
  const state: InkViewState = {
    target: { noteId: "bench" },
    pages: NOTE_PAGES,
    pageCount: 1,
    zoom,
    visible: { top: 0, bottom: VIEW_HEIGHT / zoom },
    pen: { tool: null, color: "#000000", width: 2 },
  };
  const { view, root, first } = await openLayer(sheet, strokes, state);
  const bands = () => root.querySelectorAll("canvas");
  const frames: number[] = [];
  for (let top = step; top <= box.scrollHeight - VIEW_HEIGHT; top += step) {
    frames.push(
      await timedFrame(
        () => {
          box.scrollTop = top;
          view.update({
            ...state,
            visible: { top: top / zoom, bottom: (top + VIEW_HEIGHT) / zoom },
          });
        },
        () => flush(bands()),
      ),
    );
  }
  view.destroy();
  return { first_ms: first, frames_ms: frames };
}

/** A bare canvas the size of the view drawing every polyline it shows, each frame. */
async function bareScroll(strokes: InkStroke[], step: number): Promise<Figures> {
  const zoom = 2;
  const { box, sheet } = scroller(NOTE_PAGES.height * zoom);
  const canvas = document.createElement("canvas");
  canvas.width = NOTE_PAGES.width * zoom;
  canvas.height = VIEW_HEIGHT;
  canvas.style.cssText = "position:sticky;top:0;display:block";
  sheet.append(canvas);
  const ctx = canvas.getContext("2d")!;
  const draw = (top: number) => {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(zoom, 0, 0, zoom, 0, -top);
    ctx.lineWidth = 2;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    const from = top / zoom;
    const to = (top + VIEW_HEIGHT) / zoom;
    for (const stroke of strokes) {
      const ys = stroke.points.map((p) => p[1] as number);
      if (Math.max(...ys) < from || Math.min(...ys) > to) continue;
      ctx.beginPath();
      stroke.points.forEach(([x, y], i) => (i ? ctx.lineTo(x!, y!) : ctx.moveTo(x!, y!)));
      ctx.stroke();
    }
  };
  const first = await timedFrame(
    () => requestAnimationFrame(() => draw(0)),
    () => flush([canvas]),
  );
  const frames: number[] = [];
  for (let top = step; top <= box.scrollHeight - VIEW_HEIGHT; top += step) {
    frames.push(
      await timedFrame(
        () =>
          requestAnimationFrame(() => {
            box.scrollTop = top;
            draw(top);
          }),
        () => flush([canvas]),
      ),
    );
  }
  return { first_ms: first, frames_ms: frames };
}

/** A lasso around half the page over many strokes: selecting, then the frame that shows it. */
async function lasso(strokes: InkStroke[], rounds: number) {
  const { view, root } = await openLayer(scroller(NOTE_PAGES.height).sheet, strokes, {
    target: { noteId: "bench" },
    pages: NOTE_PAGES,
    pageCount: 1,
    zoom: 1,
    visible: { top: 0, bottom: VIEW_HEIGHT },
    pen: { tool: "lasso", color: "#000000", width: 2 },
  });
  const polygon: Point[] = [];
  for (let i = 0; i < 240; i++) {
    const a = (i / 240) * Math.PI * 2;
    const r = 300 + Math.sin(a * 7) * 40;
    polygon.push([408 + Math.cos(a) * r, 528 + Math.sin(a) * r]);
  }
  const select: number[] = [];
  const shown: number[] = [];
  let selected = 0;
  for (let i = 0; i < rounds; i++) {
    view.model.clearSelection();
    await frame();
    await frame();
    const start = performance.now();
    view.model.selectLasso(polygon);
    select.push(performance.now() - start);
    selected = view.model.selected.size;
    shown.push(
      await timedFrame(
        () => {},
        () => flush(root.querySelectorAll("canvas")),
      ),
    );
  }
  view.destroy();

  // The same polylines on a bare canvas, drawn once a round.
  const canvas = document.createElement("canvas");
  canvas.width = NOTE_PAGES.width;
  canvas.height = NOTE_PAGES.height;
  document.body.append(canvas);
  const ctx = canvas.getContext("2d")!;
  const bare: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.lineWidth = 2;
    for (const stroke of strokes) {
      ctx.beginPath();
      stroke.points.forEach(([x, y], k) => (k ? ctx.lineTo(x!, y!) : ctx.moveTo(x!, y!)));
      ctx.stroke();
    }
    flush([canvas]);
    bare.push(performance.now() - start);
    await frame();
  }
  return { selected, select_ms: select, frame_ms: shown, bare_ms: bare };
}

function fitAll(strokes: InkStroke[]): number {
  const start = performance.now();
  for (const stroke of strokes) fitStroke(stroke.points, fitTolerance(stroke.written_zoom));
  return performance.now() - start;
}

(window as unknown as { inkBench: unknown }).inkBench = {
  async run(step: number, rounds: number) {
    const page = makeStrokes(500, 200, 11);
    const fit_ms = fitAll(page);
    const layer = await layerScroll(page, step);
    const bare = await bareScroll(page, step);
    const many = makeStrokes(5000, 20, 23);
    return { fit_ms, layer, bare, lasso: await lasso(many, rounds) };
  },
};
