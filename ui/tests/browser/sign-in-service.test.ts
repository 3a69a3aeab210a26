// Signing in against the real reference service: in a plain browser (the page goes to the
// service's sign-in page and comes back with the code) and in the desktop app (the host
// played by the test, the browser's redirect to the loopback listener caught by the test).
// Needs the service executable in TROVEK_SERVICE_BIN.

import { execFile, type ChildProcess } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { APP_VERSION } from "../../src/data/config.ts";
import { fakeDesktop, type FakeDesktop } from "./fake-desktop.ts";
import { buildBundle, launchChromium, SCREENS, serveBundle, startService } from "./harness.ts";

const SERVICE_BIN = process.env["TROVEK_SERVICE_BIN"];

/** A port nothing listens on right now, for the service whose address the bundle embeds. */
async function freePort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((done) => probe.listen(0, "127.0.0.1", done));
  const { port } = probe.address() as { port: number };
  await new Promise((done) => probe.close(done));
  return port;
}

/** The bundle as a release build makes it, pointed at the test's service. */

describe.skipIf(!SERVICE_BIN)("signing in with the reference service", () => {
  let work: string;
  let apiBase: string;
  let anonKey: string;
  let service: ChildProcess;
  let bundle: Awaited<ReturnType<typeof serveBundle>>;
  let browser: Browser;
  let context: BrowserContext;
  let page: Page;

  beforeAll(async () => {
    const bin = SERVICE_BIN as string;
    work = await mkdtemp(join(tmpdir(), "trovek-sign-in-"));
    const data = join(work, "service");
    const { stdout } = await promisify(execFile)(bin, ["--data", data, "--print-anon-key"]);
    apiBase = `http://127.0.0.1:${await freePort()}`;
    anonKey = stdout.trim();
    await buildBundle(join(work, "bundle"), apiBase, anonKey);
    bundle = await serveBundle(join(work, "bundle"));
    service = await startService(
      bin,
      [
        ["--listen", apiBase.replace("http://", "")],
        ["--data", data],
        ["--redirect-allow", `${bundle.origin}/`],
        ["--redirect-allow", "http://localhost:1421"],
        // Accounts of another domain are refused by the account check.
        ["--allow-account", "@allowed.test"],
      ].flat(),
    );
    browser = await launchChromium();
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await bundle?.close();
    service?.kill();
    if (work) await rm(work, { recursive: true, force: true });
  });

  beforeEach(async () => {
    context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  });

  afterEach(async () => {
    await context.close();
  });

  /** Plays the user on the service's sign-in page. */
  async function signInOnServicePage(on: Page, email: string, name: string) {
    await on.waitForURL(/\/auth\/v1\/authorize\?/);
    await on.fill("#email", email);
    await on.fill("#name", name);
    await on.click("#sign-in");
  }

  /** Presses "Sign out" in Settings › Account, opening Settings when it is not open. */
  async function pressSignOut(on: Page) {
    if ((await on.locator(".settings").count()) === 0) await on.click("#open-settings");
    await on.click("#sign-out");
  }

  /** Signing out ends with a new page at the root address. */
  async function signOutAndReload(on: Page) {
    const reloaded = on.waitForEvent("load");
    await pressSignOut(on);
    await reloaded;
    await on.locator("#continue-google").waitFor();
  }

  describe("in a plain browser", () => {
    beforeEach(async () => {
      page = await context.newPage();
      await page.goto(`${bundle.origin}/`);
    });

    it("signs in on the service's page, stays signed in on reload, and signs out", async () => {
      await page.click("#continue-google");
      await signInOnServicePage(page, "ada@allowed.test", "Ada Lovelace");
      await expect(page.locator("#app-root .sidebar__user-name").textContent()).resolves.toBe(
        "Ada Lovelace",
      );
      // The code left the address once it was used.
      expect(new URL(page.url()).search).toBe("");

      await page.reload();
      await page.locator("#app-root").waitFor();

      await signOutAndReload(page);
      expect(new URL(page.url()).pathname).toBe("/");
      const stored = await page.evaluate(() => Object.keys(localStorage));
      expect(stored.filter((key) => key.startsWith("trovek-auth"))).toEqual([]);
    });

    it("a sign-in cancelled on the service's page comes back as an error on the screen", async () => {
      await page.click("#continue-google");
      await page.waitForURL(/\/auth\/v1\/authorize\?/);
      await page.click("#cancel");
      await expect(page.locator("#signin-error").textContent()).resolves.toBe(
        "The sign-in was cancelled",
      );
      expect(new URL(page.url()).search).toBe("");
    });

    it("an account the service does not allow is signed out with the service's reason", async () => {
      await page.click("#continue-google");
      await signInOnServicePage(page, "eve@elsewhere.test", "Eve");
      await expect(page.locator("#signin-error").textContent()).resolves.toBe(
        "This account is not allowed to use this service.",
      );
      expect(await page.locator("#app-root").count()).toBe(0);
      const stored = await page.evaluate(() => localStorage.getItem("trovek-auth"));
      expect(stored).toBeNull();
    });
  });

  describe("in the desktop app", () => {
    /** Signs in through the loopback redirect, the test playing the user's browser. */
    async function signInOnDesktop(desktop: FakeDesktop, email: string, name: string) {
      const opened = desktop.nextOpen();
      await page.click("#continue-google");

      // The user's browser: its own profile, and whatever reaches port 1421 is the host's.
      const userBrowser = await browser.newContext();
      const redirected = new Promise<URL>((done) => {
        void userBrowser.route("http://localhost:1421/**", async (route) => {
          done(new URL(route.request().url()));
          await route.fulfill({ contentType: "text/html", body: "<h1>Signed in</h1>" });
        });
      });
      const browserPage = await userBrowser.newPage();
      await browserPage.goto(await opened);
      await signInOnServicePage(browserPage, email, name);
      const code = (await redirected).searchParams.get("code");
      await userBrowser.close();
      expect(code).toBeTruthy();

      desktop.finishListening({ code: code as string });
      await expect(page.locator("#app-root .sidebar__user-name").textContent()).resolves.toBe(name);
    }

    it("signs in through the loopback redirect, keeps the session as a secret, and signs out", async () => {
      const desktop = await fakeDesktop(context);
      page = await context.newPage();
      await page.goto(`${bundle.origin}/`);
      await signInOnDesktop(desktop, "grace@allowed.test", "Grace Hopper");
      await page.screenshot({ path: join(SCREENS, "signed-in-root.png") });
      expect([...desktop.secrets.keys()]).toEqual(["trovek-auth"]);
      // Neither token is anywhere in the page's storage (which keeps other things, such as when
      // reminders were last checked).
      const kept = JSON.parse(desktop.secrets.get("trovek-auth") as string) as {
        access_token: string;
        refresh_token: string;
      };
      const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
      expect(kept.access_token.length).toBeGreaterThan(20);
      expect(stored).not.toContain(kept.access_token);
      expect(stored).not.toContain(kept.refresh_token);
      // The relay is handed the account's secret, as the service keeps it, to admit the extension.
      const fed = () =>
        desktop.calls.find(({ command, args }) => command === "relay_set_secret" && args["secret"]);
      await expect.poll(() => fed()?.args["secret"]).toEqual(expect.any(String));

      // A restart finds the session in the secret store.
      await page.close();
      page = await context.newPage();
      await page.goto(`${bundle.origin}/`);
      await page.locator("#app-root").waitFor();

      desktop.calls.length = 0;
      await signOutAndReload(page);
      expect(desktop.secrets.size).toBe(0);
      const released = desktop.calls.map(({ command, args }) => [command, args]);
      expect(released).toEqual(
        expect.arrayContaining([
          ["relay_set_secret", { secret: null }],
          ["alerts_clear", {}],
          ["direct_link_stop", {}],
          ["kept_clear", { dir: `127-0-0-1-${new URL(apiBase).port}` }],
          ["secret_delete", { name: "trovek-auth" }],
        ]),
      );
    });

    it("Settings in the desktop app: the back pill row, the extension's status, and the guide's pill step", async () => {
      const desktop = await fakeDesktop(context);
      page = await context.newPage();
      await page.goto(`${bundle.origin}/`);
      await signInOnDesktop(desktop, "lin@allowed.test", "Lin Chen");

      const next = page.locator(".guide__buttons .button--primary");
      await page.locator(".workspace-guide").waitFor();
      await expect(page.locator(".guide__dot").count()).resolves.toBe(7);
      await page.getByRole("button", { name: "Step 6 of 7" }).click();
      await expect(page.locator(".guide__title").textContent()).resolves.toBe(
        "One click back to Trovek",
      );
      await next.click();
      await next.click();
      await page.locator(".workspace-empty").waitFor();

      await page.click("#open-settings");
      await page.locator(".settings__section", { hasText: "General" }).click();
      const pill = page.getByLabel('"Back to Trovek" button');
      await expect.poll(() => pill.isEnabled()).toBe(true);
      await expect(pill.inputValue()).resolves.toBe("off");
      desktop.calls.length = 0;
      await pill.selectOption("icon");
      await expect
        .poll(() => desktop.calls.map(({ command, args }) => [command, args]))
        .toContainEqual(["set_pill_style", { style: "icon" }]);
      await page.mouse.move(0, 0);
      await page.screenshot({ path: join(SCREENS, "settings-desktop-general.png") });
      // Kept with the account: the row reads it back from the service when Settings opens again.
      await page.keyboard.press("Escape");
      await page.locator(".settings").waitFor({ state: "detached" });
      await page.keyboard.press("Control+Comma");
      await page.getByRole("searchbox", { name: "Search settings" }).fill("pill");
      await expect(page.locator(".settings__result-label").allTextContents()).resolves.toEqual([
        '"Back to Trovek" button',
      ]);
      await page.keyboard.press("Enter");
      await expect.poll(() => pill.inputValue()).toBe("icon");

      await page.locator("[data-setting=feedback] button", { hasText: "Send" }).click();
      await expect
        .poll(() => desktop.opened)
        .toContain(`${apiBase}/feedback?app=linux&v=${APP_VERSION}`);

      // The fake host's relay has no extension connected.
      await page.locator(".settings__section", { hasText: "Connections" }).click();
      const chrome = page.locator("[data-setting=chrome]");
      await expect
        .poll(() => chrome.locator(".settings-row__hint").textContent())
        .toBe("Not installed, or Chrome is closed");
      await expect(page.locator(".settings-group__note").last().textContent()).resolves.toContain(
        "Already installed? Chrome needs to be running for Trovek to reach it.",
      );
      desktop.calls.length = 0;
      const opened = desktop.opened.length;
      await chrome.getByRole("button", { name: "Install" }).click();
      await expect.poll(() => desktop.opened.length).toBe(opened + 1);
      expect(desktop.opened.at(-1)).toMatch(/^https:\/\/chromewebstore\.google\.com\//);
      expect(desktop.calls.map(({ command, args }) => [command, args])).toContainEqual([
        "relay_wait_connected",
        { timeoutMs: 0 },
      ]);
    });

    /** The page's live sockets that are open (or opening), as the browser sees them. */
    function openLiveSockets(on: Page): Set<unknown> {
      const open = new Set<unknown>();
      on.on("websocket", (socket) => {
        if (!new URL(socket.url()).pathname.endsWith("/live")) return;
        open.add(socket);
        socket.on("close", () => open.delete(socket));
      });
      return open;
    }

    it("a session ended elsewhere stops the account's work, and the next account to sign in has one live socket", async () => {
      const desktop = await fakeDesktop(context);
      page = await context.newPage();
      const live = openLiveSockets(page);
      await page.goto(`${bundle.origin}/`);
      await signInOnDesktop(desktop, "ada@allowed.test", "Ada Lovelace");
      await expect.poll(() => live.size).toBe(1);

      // Signed out everywhere from another device: the next request is refused, then the refresh.
      const { access_token: token } = JSON.parse(desktop.secrets.get("trovek-auth") ?? "{}");
      const ended = await fetch(`${apiBase}/auth/v1/logout?scope=global`, {
        method: "POST",
        headers: { apikey: anonKey, authorization: `Bearer ${token}` },
      });
      expect(ended.ok).toBe(true);
      await page.click(".sidebar__new");
      await page.fill(".sidebar__new-input", "Plans");
      await page.press(".sidebar__new-input", "Enter");
      await page.locator("#continue-google").waitFor();
      await expect.poll(() => live.size).toBe(0);
      expect(desktop.secrets.size).toBe(0);

      await signInOnDesktop(desktop, "grace@allowed.test", "Grace Hopper");
      await expect.poll(() => live.size).toBe(1);
    });

    it("when the secret store keeps the session, signing out uncovers the window and says so", async () => {
      const desktop = await fakeDesktop(context);
      page = await context.newPage();
      await page.goto(`${bundle.origin}/`);
      await signInOnDesktop(desktop, "ada@allowed.test", "Ada Lovelace");

      desktop.failing.set("secret_delete", "The keyring refused to remove the item");
      await pressSignOut(page);
      const dialog = page.getByRole("alertdialog");
      await expect(dialog.locator(".dialog__title").textContent()).resolves.toBe(
        "Couldn't sign out.",
      );
      await expect(dialog.locator(".dialog__detail").textContent()).resolves.toBe(
        "You're still signed in on this device. Try again in a moment.",
      );
      await expect.poll(() => page.locator(".screen-fade").count()).toBe(0);
      await page.screenshot({ path: join(SCREENS, "sign-out-failed.png") });
      expect(desktop.secrets.has("trovek-auth")).toBe(true);

      await dialog.getByRole("button", { name: "Cancel" }).click();
      await expect(page.locator("#sign-out").isEnabled()).resolves.toBe(true);
      await expect(page.locator("#app-root .sidebar__user-name").textContent()).resolves.toBe(
        "Ada Lovelace",
      );

      // Once the store lets go, signing out goes through.
      desktop.failing.clear();
      await signOutAndReload(page);
      expect(desktop.secrets.size).toBe(0);
    });
  });
});
