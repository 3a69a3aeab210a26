import type { Plugin } from "vite";
import { firstFrameScript, firstFrameStyle } from "../src/lib/theme/first-frame.ts";

/** Puts the theme bootstrap at the very top of the page's head. */
export function firstFrame(): Plugin {
  return {
    name: "trovek-first-frame",
    transformIndexHtml: {
      order: "pre",
      handler: () => [
        { tag: "style", children: firstFrameStyle(), injectTo: "head" },
        { tag: "script", children: firstFrameScript(), injectTo: "head" },
      ],
    },
  };
}
