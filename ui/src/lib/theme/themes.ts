// The theme table. Kept free of DOM access so the build can turn it into the
// first-frame bootstrap inlined in index.html.

export type ThemeValue = "midnight" | "royal" | "sakura";

export interface Theme {
  value: ThemeValue;
  label: string;
  /** `data-theme` on the root element. */
  mode: "dark" | "light";
  /** `data-light` on the root element. */
  variant: "plain" | "royal" | "sakura";
  /** Window ground of the first frame; equals the theme's --color-background-tertiary. */
  ground: string;
}

export const THEMES: readonly Theme[] = [
  { value: "midnight", label: "Midnight", mode: "dark", variant: "plain", ground: "#000" },
  { value: "royal", label: "Royal", mode: "light", variant: "royal", ground: "#e4dccb" },
  { value: "sakura", label: "Sakura", mode: "light", variant: "sakura", ground: "#f4e4e8" },
];

export const DEFAULT_THEME: ThemeValue = "midnight";

/** Ground while `data-theme` is light but `data-light` names no known variant. */
export const LIGHT_FALLBACK_GROUND = "#fff";

export const THEME_STORAGE_KEY = "trovek-theme";

export function themeFor(value: unknown): Theme {
  const found = THEMES.find((theme) => theme.value === value);
  return found ?? (THEMES.find((theme) => theme.value === DEFAULT_THEME) as Theme);
}
