// Shared set-up for the browser tests: the built bundle served on loopback the way the
// desktop host serves it, and Debian's Chromium driven by playwright-core.

import { execFile, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer } from "node:http";
import { createServer as createNetServer, type AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { promisify } from "node:util";
import react from "@vitejs/plugin-react";
import { chromium, type Browser, type Page } from "playwright-core";
import { PNG } from "pngjs";
import { build } from "vite";
import { afterAll, beforeAll } from "vitest";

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

// Builds the bundle into `outDir` for a service at `apiBase` with its anon key.
export async function buildBundle(outDir: string, apiBase: string, anonKey: string) {
  const env = {
    VITE_TROVEK_API_BASE: apiBase,
    VITE_TROVEK_AUTH_URL: `${apiBase}/auth/v1`,
    VITE_TROVEK_AUTH_KEY: anonKey,
  };
  const saved = Object.keys(env).map((name) => [name, process.env[name]] as const);
  Object.assign(process.env, env);
  try {
    await build({
      configFile: resolve(import.meta.dirname, "../../vite.config.ts"),
      build: { outDir, emptyOutDir: true },
      logLevel: "error",
    });
  } finally {
    for (const [name, value] of saved) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  }
}

// Starts the reference service; resolves once it says where it listens.
export function startService(bin: string, args: string[]): Promise<ChildProcess> {
  const child = spawn(bin, args, { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((ready, failed) => {
    let seen = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      if (seen.includes("listening on")) ready(child);
    });
    child.on("exit", (code) => failed(new Error(`trovek-service ended (${code}): ${seen}`)));
  });
}

/**
 * A test page of its own (the folder `name` beside the tests), built, served and opened in
 * Chromium before the file's tests and closed after them. Read its parts inside the tests.
 */
export function testPage(name: string): { readonly browser: Browser; readonly origin: string } {
  const out = resolve(import.meta.dirname, "../../test-results", name);
  let browser: Browser | undefined;
  let bundle: Awaited<ReturnType<typeof serveBundle>> | undefined;
  beforeAll(async () => {
    await build({
      root: resolve(import.meta.dirname, name),
      configFile: false,
      plugins: [react()],
      logLevel: "error",
      build: { outDir: out, emptyOutDir: true },
    });
    bundle = await serveBundle(out);
    browser = await launchChromium();
    mkdirSync(SCREENS, { recursive: true });
  }, 120_000);
  afterAll(async () => {
    await browser?.close();
    await bundle?.close();
  });
  const started = <T>(part: T | undefined): T => {
    if (part === undefined) throw new Error(`the ${name} test page is not started yet`);
    return part;
  };
  return {
    get browser() {
      return started(browser);
    },
    get origin() {
      return started(bundle).origin;
    },
  };
}

async function freePort(): Promise<number> {
  const probe = createNetServer();
  await new Promise<void>((done) => probe.listen(0, "127.0.0.1", done));
  const { port } = probe.address() as AddressInfo;
  await new Promise((done) => probe.close(done));
  return port;
}

/**
 * The app's bundle built against a reference service of its own (from `bin`, with a fresh data
 * folder), both served on loopback and Chromium opened, before the file's tests; all of it ended
 * after them. The service lets the bundle's page and the tests' sign-in by code redirect back.
 */
export function appWithService(
  bin: string,
  prefix: string,
): {
  readonly browser: Browser;
  readonly origin: string;
  readonly apiBase: string;
  readonly anonKey: string;
} {
  let work: string | undefined;
  let service: ChildProcess | undefined;
  let bundle: Awaited<ReturnType<typeof serveBundle>> | undefined;
  let browser: Browser | undefined;
  let apiBase: string | undefined;
  let anonKey: string | undefined;
  beforeAll(async () => {
    work = await mkdtemp(join(tmpdir(), prefix));
    const data = join(work, "service");
    const { stdout } = await promisify(execFile)(bin, ["--data", data, "--print-anon-key"]);
    apiBase = `http://127.0.0.1:${await freePort()}`;
    anonKey = stdout.trim();
    await buildBundle(join(work, "bundle"), apiBase, anonKey);
    bundle = await serveBundle(join(work, "bundle"));
    service = await startService(bin, [
      ...["--listen", apiBase.replace("http://", "")],
      ...["--data", data],
      ...["--redirect-allow", `${bundle.origin}/`],
      ...["--redirect-allow", "http://localhost:1421"],
    ]);
    browser = await launchChromium();
    mkdirSync(SCREENS, { recursive: true });
  }, 120_000);
  afterAll(async () => {
    await browser?.close();
    await bundle?.close();
    service?.kill();
    if (work) await rm(work, { recursive: true, force: true });
  });
  const started = <T>(part: T | undefined): T => {
    if (part === undefined) throw new Error("the app and its service are not started yet");
    return part;
  };
  return {
    get browser() {
      return started(browser);
    },
    get origin() {
      return started(bundle).origin;
    },
    get apiBase() {
      return started(apiBase);
    },
    get anonKey() {
      return started(anonKey);
    },
  };
}

/** Signs in as `email` on the service's own sign-in page, from the app's start; ends in the workspace. */
export async function signInOnServicePage(
  page: Page,
  origin: string,
  email: string,
): Promise<void> {
  await page.goto(`${origin}/`);
  await page.click("#continue-google");
  await page.waitForURL(/\/auth\/v1\/authorize\?/);
  await page.fill("#email", email);
  await page.fill("#name", "Ada Lovelace");
  await page.click("#sign-in");
  await page.locator(".workspace").waitFor();
}
