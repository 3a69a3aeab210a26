// The first-frame bootstrap: an inline style and an inline script placed in the
// page's head by the build, so the theme is in force before the entry script loads
// and a window never flashes white. Both are generated from the theme table.

import { DEFAULT_THEME, LIGHT_FALLBACK_GROUND, THEMES, THEME_STORAGE_KEY } from "./themes.ts";

/** Root background per attribute pair. `:where` keeps the rules weaker than any page rule. */
export function firstFrameStyle(): string {
  const dark = THEMES.find((theme) => theme.value === DEFAULT_THEME);
  const rules = [`html{background:${dark?.ground ?? "#000"}}`];
  rules.push(`html:where([data-theme="light"]){background:${LIGHT_FALLBACK_GROUND}}`);
  for (const theme of THEMES) {
    if (theme.mode !== "light") continue;
    rules.push(
      `html:where([data-theme="light"][data-light="${theme.variant}"]){background:${theme.ground}}`,
    );
  }
  return rules.join("");
}

/**
 * Reads the stored theme and sets both root attributes. It must never throw: storage
 * may be unavailable and the stored value may have been written by any build.
 */
export function firstFrameScript(): string {
  const pairs: Record<string, [string, string]> = {};
  for (const theme of THEMES) pairs[theme.value] = [theme.mode, theme.variant];
  return [
    "(function(){try{",
    `var t=${JSON.stringify(pairs)},p=t[${JSON.stringify(DEFAULT_THEME)}],s=null;`,
    `try{s=window.localStorage.getItem(${JSON.stringify(THEME_STORAGE_KEY)})}catch(e){}`,
    "if(typeof s==='string'&&Object.prototype.hasOwnProperty.call(t,s))p=t[s];",
    "var d=document.documentElement;",
    "d.setAttribute('data-theme',p[0]);d.setAttribute('data-light',p[1])",
    "}catch(e){}})();",
  ].join("");
}
