// The default ink colour follows the theme: the primary text colour where the ink is drawn.

export function defaultInkColor(element: Element): string {
  return getComputedStyle(element).getPropertyValue("--color-text-primary").trim() || "#000000";
}

/** Calls `changed` after every change of theme; answers the way to stop listening. */
export function watchTheme(changed: () => void): () => void {
  const themes = new MutationObserver(changed);
  themes.observe(document.documentElement, {
    attributes: true,
    attributeFilter: ["data-theme", "data-light"],
  });
  return () => themes.disconnect();
}
