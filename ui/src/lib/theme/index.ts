import { DEFAULT_THEME, THEME_STORAGE_KEY, themeFor, type ThemeValue } from "./themes.ts";

export { THEMES, DEFAULT_THEME, type Theme, type ThemeValue } from "./themes.ts";

/** The stored theme; anything missing, unreadable or unknown means the default. */
export function currentTheme(): ThemeValue {
  try {
    return themeFor(window.localStorage.getItem(THEME_STORAGE_KEY)).value;
  } catch {
    return DEFAULT_THEME;
  }
}

export function applyTheme(value: ThemeValue | string = currentTheme()): void {
  const theme = themeFor(value);
  const root = document.documentElement;
  root.setAttribute("data-theme", theme.mode);
  root.setAttribute("data-light", theme.variant);
}

/** Stores the choice and applies it, cross-fading the whole window where view transitions exist. */
export function setTheme(value: ThemeValue): void {
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, value);
  } catch {
    // Storage can be unavailable; the theme still applies for this page.
  }
  if (typeof document.startViewTransition === "function") {
    const transition = document.startViewTransition(() => applyTheme(value));
    // A newer choice during the fade skips this one's animation (the theme still applies);
    // that is no failure.
    transition?.ready.catch(() => {});
  } else {
    applyTheme(value);
  }
}
