// The veil that covers the window while it signs out; its look is in styles/screen-fade.css.

const FADE_MS = 260;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/** Fades the window to its ground; resolves once the fade is complete. */
export async function fadeScreen(): Promise<void> {
  const veil = document.createElement("div");
  veil.className = "screen-fade";
  document.body.append(veil);
  // Two frames: the first paints the veil transparent, so the change to visible animates.
  await nextFrame();
  await nextFrame();
  veil.classList.add("is-visible");
  await new Promise((resolve) => setTimeout(resolve, FADE_MS));
}
