// The sign-in screen's background: rings spreading from the centre like ripples on water.

export const RING_PERIOD_MS = 9000;
const RING_COUNT = 5;
/** Still rings drawn when reduced motion is asked for. */
const STILL_PHASES = [0.34, 0.66];
const DEFAULT_ACCENT = "#bc8cff";

export interface Ring {
  /** Horizontal radius in CSS pixels; the ellipse is 0.42 as high as it is wide. */
  radius: number;
  alpha: number;
  lineWidth: number;
}

function ringAt(phase: number, side: number): Ring {
  return {
    radius: (1 - (1 - phase) ** 2.4) * 0.62 * side,
    alpha: Math.sin(Math.PI * phase) * 0.2 * (1 - 0.55 * phase),
    lineWidth: 1 + 0.6 * (1 - phase),
  };
}

/** The rings to draw at a moment, for a canvas whose larger side is `side` CSS pixels. */
export function ringsAt(timeMs: number, side: number, reducedMotion: boolean): Ring[] {
  const phases = reducedMotion
    ? STILL_PHASES
    : Array.from({ length: RING_COUNT }, (_, k) => (timeMs / RING_PERIOD_MS + k / RING_COUNT) % 1);
  return phases.map((phase) => ringAt(phase, side)).filter((ring) => ring.alpha > 0.002);
}

function accentColour(): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--color-accent");
  return value.trim() || DEFAULT_ACCENT;
}

/**
 * Draws the rings on the canvas until the returned function is called: it follows the
 * element's size (at the device pixel ratio, at most 2), the theme's accent colour and the
 * reduced-motion preference.
 */
export function animateWater(canvas: HTMLCanvasElement): () => void {
  const context = canvas.getContext("2d");
  if (!context) return () => {};
  const motion = window.matchMedia("(prefers-reduced-motion: reduce)");
  let colour = accentColour();
  let width = 0;
  let height = 0;
  let frame = 0;

  const draw = (time: number) => {
    const scale = Math.min(window.devicePixelRatio || 1, 2);
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.setTransform(scale, 0, 0, scale, 0, 0);
    context.strokeStyle = colour;
    for (const ring of ringsAt(time, Math.max(width, height), motion.matches)) {
      context.globalAlpha = ring.alpha;
      context.lineWidth = ring.lineWidth;
      context.beginPath();
      context.ellipse(width / 2, height / 2, ring.radius, ring.radius * 0.42, 0, 0, 2 * Math.PI);
      context.stroke();
    }
    context.globalAlpha = 1;
  };

  const tick = (time: number) => {
    draw(time);
    frame = motion.matches ? 0 : requestAnimationFrame(tick);
  };
  const redraw = () => {
    cancelAnimationFrame(frame);
    tick(performance.now());
  };

  const resize = new ResizeObserver(() => {
    const scale = Math.min(window.devicePixelRatio || 1, 2);
    width = canvas.clientWidth;
    height = canvas.clientHeight;
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(height * scale);
    redraw();
  });
  resize.observe(canvas);

  const theme = new MutationObserver(() => {
    colour = accentColour();
    redraw();
  });
  theme.observe(document.documentElement, {
    attributes: true,
    attributeFilter: ["data-theme", "data-light"],
  });

  motion.addEventListener("change", redraw);

  return () => {
    cancelAnimationFrame(frame);
    resize.disconnect();
    theme.disconnect();
    motion.removeEventListener("change", redraw);
  };
}
