import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { THEMES } from "../../src/lib/theme/themes.ts";
import { alphas, launchChromium, pixel, rgb, SCREENS, serveBundle } from "./harness.ts";

let browser: Browser;
let bundle: Awaited<ReturnType<typeof serveBundle>>;
let context: BrowserContext;
let page: Page;

beforeAll(async () => {
  bundle = await serveBundle();
  browser = await launchChromium();
  mkdirSync(SCREENS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

beforeEach(async () => {
  context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  page = await context.newPage();
});

afterEach(async () => {
  await context.close();
});

/** Starts the page with a stored theme value (or none). */
async function storeTheme(value: string | null) {
  if (value === null) return;
  await context.addInitScript((stored) => localStorage.setItem("trovek-theme", stored), value);
}

/** Pretends to be the desktop host's channel in the window with this label. */
async function inHostWindow(label: string) {
  await context.addInitScript((windowLabel) => {
    Object.defineProperty(window, "__TROVEK__", {
      value: Object.freeze({
        label: windowLabel,
        invoke: async () => null,
        on: () => () => {},
      }),
    });
  }, label);
}

const STARTS: [string, string | null, string][] = [
  ...THEMES.map((theme): [string, string, string] => [theme.label, theme.value, theme.ground]),
  ["nothing stored", null, "#000"],
  ["an unknown stored value", "dark", "#000"],
];

describe("the first painted frame", () => {
  it.each(STARTS)(
    "%s: the inline bootstrap alone paints the ground",
    async (_n, stored, ground) => {
      await storeTheme(stored);
      // Nothing from the bundle loads: what shows is the page's inline head alone.
      await page.route("**/assets/**", (route) => route.abort());
      await page.route("**/fonts/**", (route) => route.abort());
      await page.goto(`${bundle.origin}/`, { waitUntil: "commit" });
      await page.waitForFunction(() => document.readyState !== "loading");
      const shot = await page.screenshot();
      for (const [x, y] of [
        [2, 2],
        [720, 450],
        [1437, 897],
      ] as const) {
        expect(pixel(shot, x, y)).toEqual(rgb(ground));
      }
    },
  );

  it.each(STARTS)("%s: the loaded page keeps that ground", async (name, stored, ground) => {
    await storeTheme(stored);
    await page.goto(`${bundle.origin}/`);
    await page.locator("#sign-in").waitFor();
    await page.evaluate(() => document.fonts.ready);
    const shot = await page.screenshot({ path: join(SCREENS, `${name.replace(/ /g, "-")}.png`) });
    expect(pixel(shot, 2, 2)).toEqual(rgb(ground));
    const token = await page.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue("--color-background-tertiary"),
    );
    expect(rgb(token.trim())).toEqual(rgb(ground));
  });
});

describe("requests", () => {
  it.each(THEMES.map((t) => t.value))("%s: nothing leaves the page's origin", async (theme) => {
    await storeTheme(theme);
    const requested: string[] = [];
    page.on("request", (request) => requested.push(request.url()));
    const fonts: number[] = [];
    page.on("response", (response) => {
      if (new URL(response.url()).pathname.startsWith("/fonts/")) fonts.push(response.status());
    });
    await page.goto(`${bundle.origin}/`, { waitUntil: "networkidle" });
    await page.evaluate(() => document.fonts.ready);

    const paths = requested.map((url) => new URL(url).pathname);
    expect(paths).toContain("/fonts/inter.css");
    expect(paths).toContain("/fonts/inter-latin-600.woff2");
    expect(fonts.every((status) => status === 200)).toBe(true);
    expect(requested.filter((url) => new URL(url).origin !== bundle.origin)).toEqual([]);
    expect(await page.evaluate(() => document.fonts.check('600 32px "Inter"'))).toBe(true);
  });
});

describe("boot rule", () => {
  it("the pill window shows only the pill placeholder on a transparent page", async () => {
    await inHostWindow("back-pill");
    await page.setViewportSize({ width: 200, height: 56 });
    await page.goto(`${bundle.origin}/`);
    await page.locator("#pill-root").waitFor({ state: "attached" });
    expect(await page.locator("#app-root, #sign-in").count()).toBe(0);
    const look = await page.evaluate(() => ({
      root: document.documentElement.className,
      body: document.body.className,
      rootBackground: getComputedStyle(document.documentElement).backgroundColor,
      bodyBackground: getComputedStyle(document.body).backgroundColor,
    }));
    expect(look).toEqual({
      root: "pill-window",
      body: "pill-window",
      rootBackground: "rgba(0, 0, 0, 0)",
      bodyBackground: "rgba(0, 0, 0, 0)",
    });
    const shot = await page.screenshot({ omitBackground: true, path: join(SCREENS, "pill.png") });
    expect([...alphas(shot)]).toEqual([0]);
  });

  it.each([
    ["the main window", "main"],
    ["a plain browser", null],
  ])("%s without a session shows the sign-in screen", async (_name, label) => {
    if (label) await inHostWindow(label);
    await page.goto(`${bundle.origin}/spaces/some/deep/route`);
    await expect(page.locator("#continue-google").textContent()).resolves.toBe(
      "Continue with Google",
    );
    expect(await page.locator("#pill-root").count()).toBe(0);
  });
});
