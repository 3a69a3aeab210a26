// How this app's attributes read from HTML. Loading and pasting go through the same rules, so
// a value that is not one of the toolbar's choices never enters a document.

import {
  COLOURS,
  DEFAULT_FONT_FAMILY,
  DEFAULT_LINE_HEIGHT,
  FONT_FAMILIES,
  LINE_SPACINGS,
  MAX_FONT_SIZE_PT,
  MAX_LIST_INDENT,
  MIN_FONT_SIZE_PT,
} from "./options.ts";

export function parseIndent(value: string | null): number {
  const n = Number.parseInt(value ?? "", 10);
  if (!Number.isFinite(n)) return 0;
  return Math.min(MAX_LIST_INDENT, Math.max(0, n));
}

/** The listed family named first in a CSS font-family list, unless it is the default. */
export function keptFontFamily(value: string | null): string | null {
  const first = value?.split(",")[0]?.replace(/["']/g, "").trim().toLowerCase();
  if (!first) return null;
  const found = FONT_FAMILIES.find((family) => family.toLowerCase() === first);
  return found && found !== DEFAULT_FONT_FAMILY ? found : null;
}

function hexOfRgb(value: string): string | null {
  const m = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*1(?:\.0*)?\s*)?\)$/.exec(value);
  if (!m) return null;
  return (
    "#" +
    m
      .slice(1, 4)
      .map((c) => Number(c).toString(16).padStart(2, "0"))
      .join("")
  );
}

/** A palette colour; other apps write colours as rgb(), which counts when it is one of them. */
export function keptColour(value: string | null): string | null {
  const text = value?.trim().toLowerCase();
  if (!text) return null;
  const hex = text.startsWith("rgb") ? hexOfRgb(text) : text;
  return COLOURS.find((c) => c.value === hex)?.value ?? null;
}

/** A whole number of points from 1 to 200; pixel sizes are converted (16 px is 12 pt). */
export function keptFontSize(value: string | null): string | null {
  const m = /^(\d+(?:\.\d+)?|\.\d+)\s*(pt|px)$/i.exec(value?.trim() ?? "");
  if (!m) return null;
  const points = Math.round(Number(m[1]) * (m[2]!.toLowerCase() === "px" ? 0.75 : 1));
  return points >= MIN_FONT_SIZE_PT && points <= MAX_FONT_SIZE_PT ? `${points}pt` : null;
}

/** Snaps a number or percentage to the nearest line spacing; the default reads as null. */
export function snapLineHeight(value: string | null): number | null {
  const m = /^(\d+(?:\.\d+)?|\.\d+)(%?)$/.exec(value?.trim() ?? "");
  if (!m) return null;
  const wanted = Number(m[1]) / (m[2] ? 100 : 1);
  if (wanted <= 0) return null;
  let best: number = LINE_SPACINGS[0].value;
  for (const { value: option } of LINE_SPACINGS) {
    if (Math.abs(option - wanted) < Math.abs(best - wanted)) best = option;
  }
  return best === DEFAULT_LINE_HEIGHT ? null : best;
}
