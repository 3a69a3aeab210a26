import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";

// Inter ships inside the bundle under /fonts/, taken from @fontsource/inter at build
// time, so no font is ever fetched from the network.

interface Face {
  weight: 400 | 500 | 600;
  style: "normal" | "italic";
}

const FACES: readonly Face[] = [
  { weight: 400, style: "normal" },
  { weight: 400, style: "italic" },
  { weight: 500, style: "normal" },
  { weight: 600, style: "normal" },
];

const STYLESHEET = "inter.css";
const LICENCE = "OFL.txt";

function packageDir(): string {
  const require = createRequire(import.meta.url);
  return dirname(require.resolve("@fontsource/inter/package.json"));
}

function servedName(face: Face): string {
  return `inter-latin-${face.weight}${face.style === "italic" ? "-italic" : ""}.woff2`;
}

/** The Latin unicode-range the package declares for a face. */
function latinRange(dir: string, face: Face): string {
  const sheet = `${face.weight}${face.style === "italic" ? "-italic" : ""}.css`;
  const css = readFileSync(join(dir, sheet), "utf8");
  const block = css.split("/*").find((part) => part.startsWith(` inter-latin-${face.weight}-`));
  const range = block?.match(/unicode-range:\s*([^;]+);/)?.[1];
  if (!range) throw new Error(`@fontsource/inter: no Latin range in ${sheet}`);
  return range.trim();
}

/** Every file served under /fonts/, by name. */
export function fontFiles(): Map<string, Buffer | string> {
  const dir = packageDir();
  const files = new Map<string, Buffer | string>();
  const rules: string[] = [];
  for (const face of FACES) {
    const source = `inter-latin-${face.weight}-${face.style}.woff2`;
    files.set(servedName(face), readFileSync(join(dir, "files", source)));
    rules.push(
      [
        "@font-face {",
        '  font-family: "Inter";',
        `  font-style: ${face.style};`,
        `  font-weight: ${face.weight};`,
        "  font-display: swap;",
        `  src: url("./${servedName(face)}") format("woff2");`,
        `  unicode-range: ${latinRange(dir, face)};`,
        "}",
      ].join("\n"),
    );
  }
  files.set(STYLESHEET, rules.join("\n\n") + "\n");
  files.set(LICENCE, readFileSync(join(dir, "LICENSE")));
  return files;
}

const CONTENT_TYPES: Record<string, string> = {
  ".woff2": "font/woff2",
  ".css": "text/css",
  ".txt": "text/plain; charset=utf-8",
};

export function interFont(): Plugin {
  let files: Map<string, Buffer | string> | undefined;
  const load = () => (files ??= fontFiles());
  return {
    name: "trovek-inter-font",
    transformIndexHtml: () => [
      {
        tag: "link",
        attrs: { rel: "stylesheet", href: `/fonts/${STYLESHEET}` },
        injectTo: "head",
      },
    ],
    configureServer(server) {
      server.middlewares.use("/fonts", (req, res, next) => {
        const name = (req.url ?? "").split("?")[0]?.replace(/^\//, "") ?? "";
        const body = load().get(name);
        if (body === undefined) return next();
        res.setHeader("Content-Type", CONTENT_TYPES[name.slice(name.lastIndexOf("."))] ?? "");
        res.end(body);
      });
    },
    generateBundle() {
      for (const [name, source] of load()) {
        this.emitFile({ type: "asset", fileName: `fonts/${name}`, source });
      }
    },
  };
}
