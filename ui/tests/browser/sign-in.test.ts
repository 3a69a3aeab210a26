// The sign-in screen in the desktop app (the host played by the test): its look in every
// theme, the waiting state, "Start over", errors, the rings and the drag strip.

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { THEMES } from "../../src/lib/theme/themes.ts";
import { fakeDesktop, type FakeDesktop } from "./fake-desktop.ts";
import { launchChromium, pixel, rgb, SCREENS, serveBundle } from "./harness.ts";

let browser: Browser;
let bundle: Awaited<ReturnType<typeof serveBundle>>;
let context: BrowserContext;
let page: Page;
let desktop: FakeDesktop;

beforeAll(async () => {
  bundle = await serveBundle();
  browser = await launchChromium();
  mkdirSync(SCREENS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await bundle?.close();
});

async function open(theme: string, options: { reducedMotion?: "reduce" } = {}) {
  context = await browser.newContext({ viewport: { width: 1200, height: 800 }, ...options });
  await context.addInitScript((value) => localStorage.setItem("trovek-theme", value), theme);
  desktop = await fakeDesktop(context);
  page = await context.newPage();
  await page.goto(`${bundle.origin}/`);
  await page.locator("#continue-google").waitFor();
  await page.evaluate(() => document.fonts.ready);
}

const button = () => page.locator("#continue-google");
const shot = (name: string) => page.screenshot({ path: join(SCREENS, `${name}.png`) });

beforeEach(() => {
  context = undefined as unknown as BrowserContext;
});

afterEach(async () => {
  await context?.close();
});

describe.each(THEMES)("the sign-in screen in $label", ({ value, ground }) => {
  it("shows the card on the theme's ground, then waits for the browser", async () => {
    await open(value);
    await expect(page.locator(".sign-in__title").textContent()).resolves.toBe("Trovek");
    await expect(button().textContent()).resolves.toBe("Continue with Google");
    expect(await page.locator("#continue-google svg.google-mark path").count()).toBe(4);
    expect(await page.locator("#signin-error, #start-over").count()).toBe(0);
    // Let the card finish rising before looking at it.
    await page.waitForTimeout(700);
    expect(pixel(await shot(`sign-in-${value}`), 1, 1)).toEqual(rgb(ground));

    await button().click();
    await expect(button().textContent()).resolves.toBe("Waiting for your browser…");
    expect(await button().isDisabled()).toBe(true);
    await expect(page.locator(".sign-in__hint").textContent()).resolves.toBe(
      "Didn’t finish signing in? Start over",
    );
    const listen = desktop.calls.find((call) => call.command === "oauth_listen");
    expect(listen?.args).toEqual({ port: 1421, theme: value });
    await shot(`sign-in-${value}-waiting`);
  });
});

describe("the sign-in flow on the screen", () => {
  it("opens the auth service's Google address with the loopback redirect, after listening", async () => {
    await open("midnight");
    const opened = desktop.nextOpen();
    await button().click();
    const url = new URL(await opened);
    expect(url.pathname).toMatch(/\/authorize$/);
    expect(url.searchParams.get("provider")).toBe("google");
    expect(url.searchParams.get("redirect_to")).toBe("http://localhost:1421");
    expect(url.searchParams.get("code_challenge")).toBeTruthy();
    const order = desktop.calls.map((call) => call.command);
    expect(order.indexOf("oauth_listen")).toBeLessThan(order.indexOf("plugin:shell|open"));
    // The verifier went to the secret store, not to the page's storage.
    expect([...desktop.secrets.keys()]).toEqual(["trovek-auth-code-verifier"]);
    expect(await page.evaluate(() => Object.keys(localStorage))).toEqual(["trovek-theme"]);
  });

  it("Start over ends the wait without an error", async () => {
    await open("royal");
    await button().click();
    await page.locator("#start-over").click();
    await expect(button().textContent()).resolves.toBe("Continue with Google");
    expect(await button().isDisabled()).toBe(false);
    expect(await page.locator("#signin-error, #start-over").count()).toBe(0);
    expect(desktop.calls.map((call) => call.command)).toContain("oauth_cancel");
  });

  it("a failed sign-in shows its message under the button until the next try", async () => {
    await open("sakura");
    await button().click();
    await page.locator("#start-over").waitFor();
    desktop.finishListening({ error: "Sign-in timed out." });
    await expect(page.locator("#signin-error").textContent()).resolves.toBe("Sign-in timed out.");
    await expect(button().textContent()).resolves.toBe("Continue with Google");
    await page.waitForTimeout(700);
    await shot("sign-in-sakura-error");
    await button().click();
    expect(await page.locator("#signin-error").count()).toBe(0);
  });

  it("the strip along the top moves the window", async () => {
    await open("midnight");
    await page.mouse.move(600, 10);
    await page.mouse.down();
    await page.mouse.up();
    expect(desktop.calls.map((call) => call.command)).toContain("plugin:window|start_dragging");
  });
});

describe("the rings behind the card", () => {
  /** Two pictures of the rings a moment apart (the card left out). */
  async function twoFrames() {
    const clip = { x: 0, y: 200, width: 300, height: 400 };
    const first = await page.screenshot({ clip });
    await page.waitForTimeout(300);
    return [first, await page.screenshot({ clip })] as const;
  }

  it("move, drawn in the theme's accent", async () => {
    await open("royal");
    const [first, second] = await twoFrames();
    expect(first.equals(second)).toBe(false);
    const accent = await page.evaluate(() => {
      const canvas = document.querySelector("canvas.auth-water") as HTMLCanvasElement;
      const context = canvas.getContext("2d") as CanvasRenderingContext2D;
      return context.strokeStyle;
    });
    expect(accent).toBe("#8e1f2f");
  });

  it("stand still when reduced motion is asked for", async () => {
    await open("midnight", { reducedMotion: "reduce" });
    const [first, second] = await twoFrames();
    expect(first.equals(second)).toBe(true);
    await shot("sign-in-midnight-reduced-motion");
  });

  it("follow the window's size at the device pixel ratio", async () => {
    await open("midnight");
    await page.setViewportSize({ width: 900, height: 600 });
    await page.waitForTimeout(100);
    const size = await page.evaluate(() => {
      const canvas = document.querySelector("canvas.auth-water") as HTMLCanvasElement;
      return [canvas.width, canvas.height];
    });
    expect(size).toEqual([900, 600]);
  });
});
