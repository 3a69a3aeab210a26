// Pen latency in the real app: from a pointer move with the button held to the frame that shows
// it, for the note's pen tool and for a bare canvas laid over the same window in the same run
// that draws each new segment as it comes. Strokes alternate between the two, so drift on a
// shared machine hits both alike. The moves are WebDriver pointer actions, which WebKitGTK turns
// into toolkit events for the web view.
import { NoteInk, type SheetPoint } from "../../tests/e2e/ink/note-ink-page.ts";
import { Workspace } from "../../tests/e2e/workspace/workspace-page.ts";
import { round, spread } from "../figures.ts";
import { keepResults } from "../keep-results.ts";
import { COMPOSITING, withApp } from "../real-app.mts";

const STROKES = Number(process.env.PEN_BENCH_STROKES ?? 6);
/** Moves per stroke, one every MOVE_MS: a stroke of a few seconds, as handwriting goes. */
const MOVES = 120;
const MOVE_MS = 16;
const FRAME_MS = 1000 / 60;
const PERSON = { email: "pen-bench@example.com", name: "Pen Bench" };

// In the page: every pointer move with the button down is timed from the event's own time stamp
// to the end of the next rendering update (a task queued from its animation frame runs once
// the frame is painted). Listening on the window in the capture phase, before the ink layer or
// the bare canvas has seen the event.
const LISTEN = `
  const samples = { ink: [], bare: [] };
  window.__penBench = samples;
  window.addEventListener("pointermove", (event) => {
    if (!(event.buttons & 1)) return;
    const into = event.target.closest?.(".pen-bench-bare") ? samples.bare : samples.ink;
    const start = event.timeStamp;
    requestAnimationFrame(() => setTimeout(() => into.push(performance.now() - start), 0));
  }, { capture: true });`;

// In the page: a canvas over the note's desk that strokes each new segment at once, shown only
// while the bare strokes are drawn.
const BARE = `
  const desk = document.querySelector(".note-desk").getBoundingClientRect();
  const canvas = document.createElement("canvas");
  canvas.className = "pen-bench-bare";
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(desk.width * ratio);
  canvas.height = Math.round(desk.height * ratio);
  canvas.style.cssText = "position:fixed;z-index:10000;touch-action:none;display:none;" +
    "left:" + desk.left + "px;top:" + desk.top + "px;width:" + desk.width + "px;height:" + desk.height + "px";
  const ctx = canvas.getContext("2d");
  ctx.scale(ratio, ratio);
  ctx.lineWidth = 2;
  ctx.lineCap = "round";
  ctx.strokeStyle = "#e0e0e0";
  let last = null;
  const at = (event) => [event.clientX - desk.left, event.clientY - desk.top];
  canvas.addEventListener("pointerdown", (event) => { last = at(event); });
  canvas.addEventListener("pointermove", (event) => {
    if (!last) return;
    const next = at(event);
    ctx.beginPath();
    ctx.moveTo(last[0], last[1]);
    ctx.lineTo(next[0], next[1]);
    ctx.stroke();
    last = next;
  });
  canvas.addEventListener("pointerup", () => { last = null; });
  document.body.append(canvas);`;

const summary = (samples: number[]) => ({ moves: samples.length, ...spread(samples) });

/** A wavy line across the sheet, in page pixels: stroke `n` a little lower. */
function strokePath(n: number): SheetPoint[] {
  return Array.from({ length: MOVES }, (_, i) => [
    100 + (i * 600) / MOVES,
    120 + (n % 12) * 50 + 12 * Math.sin(i / 6),
  ]);
}

await withApp(async (app, device) => {
  await device.signIn(app, PERSON);
  const page = new Workspace(app);
  await page.finishGuide();
  await page.newSpace("Pen");
  const ink = new NoteInk(app);
  await ink.newNote();
  await ink.chooseTool("Pen");
  await app.session.run(LISTEN);
  await app.session.run(BARE);
  const bare = (shown: boolean) =>
    app.session.run(
      `document.querySelector(".pen-bench-bare").style.display = args[0] ? "block" : "none";`,
      shown,
    );
  // The first pair warms up and is not counted.
  for (let n = 0; n <= STROKES; n++) {
    const points = strokePath(n);
    await bare(false);
    await ink.draw(points, MOVE_MS);
    await bare(true);
    await ink.draw(points, MOVE_MS);
    if (n === 0)
      await app.session.run("window.__penBench.ink.length = 0; window.__penBench.bare.length = 0;");
  }
  await bare(false);
  const samples = await app.session.run<{ ink: number[]; bare: number[] }>(
    "await new Promise((done) => setTimeout(done, 200)); return window.__penBench;",
  );
  const inkLayer = summary(samples.ink);
  const bareCanvas = summary(samples.bare);
  const results = {
    compositing: COMPOSITING,
    strokes: `${STROKES} a side, ${MOVES} moves of ${MOVE_MS} ms each`,
    measured: "pointer move's time stamp to the end of the next painted frame",
    ink_layer: inkLayer,
    bare_canvas: bareCanvas,
    beyond_bare_frames: {
      median: round((inkLayer.median_ms - bareCanvas.median_ms) / FRAME_MS),
      p95: round((inkLayer.p95_ms - bareCanvas.p95_ms) / FRAME_MS),
    },
  };
  keepResults("ink-pen", results);
});
