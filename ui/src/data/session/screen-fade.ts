// The veil that covers the window while it signs out; its look is in styles/screen-fade.css.

const FADE_MS = 260;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export interface Veil {
  /** Resolves once the fade is complete. */
  covered: Promise<void>;
  /** Takes the veil away again: the window stays as it was. */
  lift(): void;
}

/** Fades the window to its ground. */
export function fadeScreen(): Veil {
  const veil = document.createElement("div");
  veil.className = "screen-fade";
  document.body.append(veil);
  const covered = (async () => {
    // Two frames: the first paints the veil transparent, so the change to visible animates.
    await nextFrame();
    await nextFrame();
    veil.classList.add("is-visible");
    await new Promise((resolve) => setTimeout(resolve, FADE_MS));
  })();
  return { covered, lift: () => veil.remove() };
}
