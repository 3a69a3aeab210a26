// Shared set-up for the browser tests: the built bundle served on loopback the way the
// desktop host serves it, and Debian's Chromium driven by playwright-core.

import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { PNG } from "pngjs";

export const DIST = resolve(import.meta.dirname, "../../dist");
export const SCREENS = resolve(import.meta.dirname, "../../test-results/screens");

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
  ".txt": "text/plain; charset=utf-8",
};

async function firstFile(root: string, paths: string[]): Promise<[string, Buffer] | null> {
  for (const path of paths) {
    const file = join(root, path);
    if (!file.startsWith(root)) continue;
    try {
      return [path, await readFile(file)];
    } catch {
      // Try the next candidate.
    }
  }
  return null;
}

/** Serves a built bundle (dist/ unless told) with the host's lookup rule: deep routes get the page. */
export async function serveBundle(
  root = DIST,
): Promise<{ origin: string; close(): Promise<void> }> {
  if (!existsSync(join(root, "index.html"))) {
    throw new Error(`No built bundle in ${root}: run \`npm run build\` first.`);
  }
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const found =
      path === "/"
        ? await firstFile(root, ["/index.html"])
        : await firstFile(root, [path, `${path}.html`, `${path}/index.html`, "/index.html"]);
    if (!found) {
      res.writeHead(404).end();
      return;
    }
    const [served, body] = found;
    res.writeHead(200, { "Content-Type": CONTENT_TYPES[extname(served)] ?? "" }).end(body);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

/** The colour of one pixel of a PNG screenshot, as [r, g, b, a]. */
export function pixel(png: Buffer, x: number, y: number): [number, number, number, number] {
  const image = PNG.sync.read(png);
  const at = (image.width * y + x) * 4;
  const d = image.data;
  return [d[at] ?? -1, d[at + 1] ?? -1, d[at + 2] ?? -1, d[at + 3] ?? -1];
}

/** Every pixel's alpha, for checking a page that must paint nothing. */
export function alphas(png: Buffer): Set<number> {
  const { data } = PNG.sync.read(png);
  const seen = new Set<number>();
  for (let i = 3; i < data.length; i += 4) seen.add(data[i] ?? -1);
  return seen;
}

export function rgb(hex: string): [number, number, number, number] {
  const digits = hex.replace("#", "");
  const full =
    digits.length === 3
      ? digits
          .split("")
          .map((c) => c + c)
          .join("")
      : digits;
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)).concat(255) as [
    number,
    number,
    number,
    number,
  ];
}
