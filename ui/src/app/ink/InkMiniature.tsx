// A note's first-page ink over its miniature on a Notes card, drawn from the local copy and
// drawn again when the note's ink, the theme or the card's size changes.

import { useEffect, useRef } from "react";
import { useAccount } from "../workspace/workspace-context.ts";
import { drawStrokes } from "./draw.ts";
import { miniatureInk } from "./miniature-ink.ts";
import { NOTE_PAGES, type PlacedStroke } from "./place.ts";
import { defaultInkColor, watchTheme } from "./theme-color.ts";
import "./ink-miniature.css";

/** Draws the strokes at the canvas's laid-out width; hides it when there are none. */
function paint(canvas: HTMLCanvasElement, placed: readonly PlacedStroke[]): void {
  canvas.hidden = placed.length === 0;
  const width = Math.round(canvas.clientWidth * (window.devicePixelRatio || 1));
  if (placed.length === 0 || width === 0) return;
  const scale = width / NOTE_PAGES.width;
  canvas.width = width;
  canvas.height = Math.round(NOTE_PAGES.height * scale);
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  const page = { minX: 0, minY: 0, maxX: NOTE_PAGES.width, maxY: NOTE_PAGES.height };
  drawStrokes(ctx, placed, page, { defaultColor: defaultInkColor(canvas) });
}

export function InkMiniature({ noteId }: { noteId: string }) {
  const copy = useAccount().sync?.notes.copy ?? null;
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const element = canvas.current;
    if (!copy || !element) return;
    const ink = miniatureInk(copy);
    let placed: readonly PlacedStroke[] = [];
    let latest = 0;
    const draw = async () => {
      const read = ++latest;
      try {
        const next = await ink.strokes(noteId);
        // Only the last read draws: an earlier one may hold ink since changed.
        if (read !== latest) return;
        placed = next;
        paint(element, placed);
      } catch (error) {
        console.warn("Could not read the note's ink:", error);
      }
    };
    void draw();
    const stopInk = ink.subscribe(noteId, () => void draw());
    const stopTheme = watchTheme(() => paint(element, placed));
    // Drawn again at its new size, and once shown when the Notes tab was hidden at first.
    const sized = new ResizeObserver(() => paint(element, placed));
    sized.observe(element);
    return () => {
      latest = -1;
      stopInk();
      stopTheme();
      sized.disconnect();
    };
  }, [copy, noteId]);

  return <canvas ref={canvas} className="ink-miniature" hidden aria-hidden="true" />;
}
