// The workspace in Chromium against the real reference service: routes, the first-run guide,
// Settings, Spaces in the sidebar, panes and tab drags, the Tasks tab, the Shortcuts tab, the
// Notes tab, Manage Space, and screenshots of each theme.
// Every test signs in its own account, so they share nothing but the service.
// Needs the service executable in TROVEK_SERVICE_BIN.

import { join } from "node:path";
import type { BrowserContext, Locator, Page, WebSocket } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";
import { APP_VERSION } from "../../src/data/config.ts";
import { THEMES } from "../../src/lib/theme/themes.ts";
import { testClient } from "../support/api-client.ts";
import { signIn as signInByCode } from "../support/reference-service.ts";
import { appWithService, SCREENS, signInOnServicePage } from "./harness.ts";

const SERVICE_BIN = process.env["TROVEK_SERVICE_BIN"];

async function waitForValue<T>(read: () => T | undefined): Promise<T> {
  for (;;) {
    const value = read();
    if (value !== undefined) return value;
    await new Promise((done) => setTimeout(done, 50));
  }
}

// Each test signs in and works through the UI; the machine may be shared.
describe.skipIf(!SERVICE_BIN)(
  "the workspace with the reference service",
  { timeout: 90_000 },
  () => {
    const app = appWithService(SERVICE_BIN as string, "trovek-workspace-");
    let contexts: BrowserContext[] = [];
    /** Every WebSocket each page opened, from its first load. */
    const liveSockets = new WeakMap<Page, WebSocket[]>();
    let accounts = 0;

    afterEach(async () => {
      await Promise.all(contexts.map((context) => context.close()));
      contexts = [];
    });

    /** A new account (or the given one), signed in on the service's page; ends in the workspace. */
    async function signIn(
      options: {
        theme?: string;
        reducedMotion?: boolean;
        email?: string;
        /** Runs on the new context before the app's page loads. */
        beforeLoad?: (context: BrowserContext) => Promise<unknown>;
      } = {},
    ): Promise<Page> {
      const context = await app.browser.newContext({
        viewport: { width: 1280, height: 800 },
        reducedMotion: options.reducedMotion ? "reduce" : "no-preference",
      });
      contexts.push(context);
      if (options.theme) {
        await context.addInitScript((theme) => {
          try {
            localStorage.setItem("trovek-theme", theme);
          } catch {
            // The blank page before the first navigation has no storage.
          }
        }, options.theme);
      }
      await options.beforeLoad?.(context);
      const page = await context.newPage();
      page.on("pageerror", (error) => {
        throw error;
      });
      const sockets: WebSocket[] = [];
      page.on("websocket", (socket) => sockets.push(socket));
      liveSockets.set(page, sockets);
      accounts += 1;
      await signInOnServicePage(page, app.origin, options.email ?? `user${accounts}@example.test`);
      return page;
    }

    async function newSpace(page: Page, name: string): Promise<string> {
      const before = page.url();
      await page.click(".sidebar__new");
      await page.fill(".sidebar__new-input", name);
      await page.press(".sidebar__new-input", "Enter");
      // The new Space's own address, not the one shown before it.
      await page.waitForURL(
        (url) => url.href !== before && /\/space\/[0-9a-f-]{36}$/.test(url.href),
      );
      await page.locator(".tab-bar").first().waitFor();
      return new URL(page.url()).pathname.split("/").pop() as string;
    }

    /** Steps through the first-run guide to its end. */
    async function finishGuide(page: Page) {
      const next = page.locator(".guide__buttons .button--primary");
      while ((await next.textContent()) === "Next") await next.click();
      await next.click();
      await page.locator(".workspace-guide").waitFor({ state: "detached" });
    }

    const tabBar = (page: Page) => page.locator(".tab-bar");
    const cards = (page: Page) => page.locator(".space-card__name");
    const taskRow = (page: Page, name: string): Locator =>
      page.locator("[data-unit='row']", { has: page.locator(".tasks-name", { hasText: name }) });

    async function addTask(page: Page, section: "todo" | "progress", name: string) {
      await page.click(`.tasks-tail[data-section=${section}] .tasks-add`);
      await page.keyboard.type(name);
      await page.keyboard.press("Enter");
      await taskRow(page, name).waitFor();
    }

    async function sectionNames(page: Page, section: string): Promise<string[]> {
      return page
        .locator(`[data-unit='row'][data-section=${section}] .tasks-name`)
        .allTextContents();
    }

    describe("routes", () => {
      it("an account without Spaces sees the empty state; unknown paths go home", async () => {
        const page = await signIn();
        await finishGuide(page);
        await expect(page.locator(".workspace-empty h2").textContent()).resolves.toBe(
          "No Spaces yet",
        );
        await expect(page.locator(".workspace-empty p").textContent()).resolves.toBe(
          'Use "New Space" in the sidebar to make your first one.',
        );
        for (const path of ["/settings", "/nowhere/at/all", `/space/${crypto.randomUUID()}`]) {
          await page.goto(`${app.origin}${path}`);
          await page.locator(".workspace-empty").waitFor();
          expect(new URL(page.url()).pathname).toBe("/");
        }
      });

      it("home opens the first Space in the sidebar's order", async () => {
        const page = await signIn();
        const first = await newSpace(page, "First");
        await newSpace(page, "Second");
        await page.goto(`${app.origin}/`);
        await page.waitForURL(`**/space/${first}`);
        await expect(cards(page).allTextContents()).resolves.toEqual(["First", "Second"]);
      });
    });

    describe("the first-run guide", () => {
      it("is shown once to a new account, steps by keyboard, and reopens from Settings", async () => {
        const page = await signIn();
        const guide = page.locator(".workspace-guide .guide");
        const title = guide.locator(".guide__title");
        const next = guide.locator(".guide__buttons .button--primary");
        await expect(guide.locator(".guide__welcome h1").textContent()).resolves.toBe(
          "Welcome to Trovek!",
        );
        // A plain browser has no back pill, so no step about it.
        await expect(
          guide
            .locator(".guide__dot")
            .evaluateAll((dots) => dots.map((dot) => dot.getAttribute("aria-label"))),
        ).resolves.toEqual([1, 2, 3, 4, 5, 6].map((n) => `Step ${n} of 6`));
        await expect(title.textContent()).resolves.toBe("One Space per thing");
        await expect(guide.locator(".guide__buttons button").allTextContents()).resolves.toEqual([
          "Next",
        ]);

        await page.keyboard.press("ArrowRight");
        await expect(title.textContent()).resolves.toBe("Every Space has three main tabs");
        await expect(guide.locator(".guide__tab dt").allTextContents()).resolves.toEqual([
          "Tasks",
          "Shortcuts",
          "Notes",
        ]);
        await page.keyboard.press("ArrowLeft");
        await page.keyboard.press("ArrowLeft");
        await expect(title.textContent()).resolves.toBe("One Space per thing");
        // Arrows typed into a field are the field's.
        await page.click(".sidebar__new");
        await page.keyboard.press("ArrowRight");
        await expect(title.textContent()).resolves.toBe("One Space per thing");
        await page.press(".sidebar__new-input", "Escape");

        await guide.getByRole("button", { name: "Step 6 of 6" }).click();
        await expect(title.textContent()).resolves.toBe("Create your first Space");
        await expect(next.textContent()).resolves.toBe("Done");
        await guide.getByRole("button", { name: "Back" }).click();
        await expect(title.textContent()).resolves.toBe("Save a window, reopen it later");
        await next.click();
        await next.click();
        await page.locator(".workspace-empty").waitFor();
        await page.locator(".sidebar__new.is-pointing").waitFor();

        // Seen is kept with the account: a new page shows the empty state.
        await page.reload();
        await page.locator(".workspace-empty").waitFor();
        await expect(page.locator(".guide").count()).resolves.toBe(0);

        // From Settings: no welcome, no last step, and a way back.
        await page.click("#open-settings");
        await page.locator(".settings__section", { hasText: "General" }).click();
        await page.locator("[data-setting=guide] button", { hasText: "Open" }).click();
        const reopened = page.locator(".guide-dialog .guide");
        await reopened.waitFor();
        await expect(page.locator(".settings").count()).resolves.toBe(0);
        await expect(reopened.locator(".guide__welcome").count()).resolves.toBe(0);
        await expect(reopened.locator(".guide__dot").count()).resolves.toBe(5);
        // It starts on Next, as the first-run guide does.
        await expect(page.evaluate(() => document.activeElement?.textContent)).resolves.toBe(
          "Next",
        );
        for (const key of ["Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Shift+Tab"]) {
          await page.keyboard.press(key);
          await expect(
            page.evaluate(() => Boolean(document.activeElement?.closest(".guide-dialog"))),
          ).resolves.toBe(true);
        }
        await reopened.locator(".guide__back", { hasText: "Settings" }).click();
        await page.locator(".settings [data-setting=guide]").waitFor();
        await page.locator("[data-setting=guide] button", { hasText: "Open" }).click();
        await reopened.getByRole("button", { name: "Step 5 of 5" }).click();
        await expect(reopened.locator(".guide__title").textContent()).resolves.toBe(
          "Save a window, reopen it later",
        );
        await reopened.getByRole("button", { name: "Done" }).click();
        await reopened.waitFor({ state: "detached" });
        // Focus goes back past the Settings the guide took the place of, to what opened them.
        await expect(page.evaluate(() => document.activeElement?.id)).resolves.toBe(
          "open-settings",
        );
      });

      it("arriving while a Space is being named, leaves the typing where it is", async () => {
        // The account's settings answer late, so the guide shows up after the user has started.
        let release = () => {};
        const held = new Promise<void>((done) => (release = done));
        const page = await signIn({
          beforeLoad: (context) =>
            context.route(/\/settings$/, async (route) => {
              await held;
              await route.continue();
            }),
        });
        await page.click(".sidebar__new");
        await page.keyboard.type("Plan");
        release();
        await page.locator(".workspace-guide .guide").waitFor();
        await page.keyboard.type("s");
        await page.keyboard.press("Enter");
        await page.waitForURL(/\/space\//);
        await expect(
          page.locator(".space-card.is-current .space-card__name").textContent(),
        ).resolves.toBe("Plans");
      });
    });

    describe("Settings", () => {
      const dialog = (page: Page) => page.locator(".settings");
      const search = (page: Page) => page.getByRole("searchbox", { name: "Search settings" });
      const results = (page: Page) => page.locator(".settings__result-label");

      it("opens with Ctrl+, finds rows by search, and closes with Escape, the button or the backdrop", async () => {
        const page = await signIn();
        await finishGuide(page);
        await page.keyboard.press("Control+Comma");
        await dialog(page).waitFor();
        await expect(
          search(page).evaluate((input) => input === document.activeElement),
        ).resolves.toBe(true);
        await expect(page.locator(".settings__title").textContent()).resolves.toBe("Account");
        // Tab goes round inside the dialog, both ways, and never reaches the page behind it.
        const focusedInside = () =>
          page.evaluate(() => Boolean(document.activeElement?.closest(".settings")));
        await page.keyboard.press("Shift+Tab");
        await expect(focusedInside()).resolves.toBe(true);
        await expect(
          search(page).evaluate((input) => input === document.activeElement),
        ).resolves.toBe(false);
        await page.keyboard.press("Tab");
        await expect(
          search(page).evaluate((input) => input === document.activeElement),
        ).resolves.toBe(true);
        for (let i = 0; i < 12; i += 1) {
          await page.keyboard.press("Tab");
          await expect(focusedInside()).resolves.toBe(true);
        }

        await search(page).fill("spell");
        await expect.poll(() => results(page).allTextContents()).toEqual(["Autocorrect"]);
        await search(page).fill("general");
        // The back-pill row is desktop only.
        await expect
          .poll(() => results(page).allTextContents())
          .toEqual(["Version", "Feedback", "Trovek Guide", "Theme", "Autocorrect"]);
        await search(page).fill("pill");
        await expect(page.locator(".settings__none").textContent()).resolves.toBe(
          "No matching settings",
        );

        await search(page).fill("e");
        await expect.poll(() => results(page).count()).toBe(8);
        const found = await results(page).allTextContents();
        const selected = page.locator(
          ".settings__result[aria-selected=true] .settings__result-label",
        );
        await expect(selected.textContent()).resolves.toBe(found[0]);
        await search(page).press("ArrowUp");
        await expect(selected.textContent()).resolves.toBe(found[0]);
        await search(page).press("ArrowDown");
        await expect(selected.textContent()).resolves.toBe(found[1]);
        for (let i = 0; i < 10; i += 1) await search(page).press("ArrowDown");
        await expect(selected.textContent()).resolves.toBe(found[7]);

        await search(page).fill("spell");
        await search(page).press("Enter");
        await expect(page.locator(".settings__title").textContent()).resolves.toBe("General");
        await expect(search(page).inputValue()).resolves.toBe("");
        await page.locator("[data-setting=autocorrect].is-flashing").waitFor();

        await page.keyboard.press("Escape");
        await dialog(page).waitFor({ state: "detached" });
        await page.click("#open-settings");
        await page.getByRole("button", { name: "Close settings" }).click();
        await dialog(page).waitFor({ state: "detached" });
        // Focus goes back to what opened it.
        await expect(page.evaluate(() => document.activeElement?.id)).resolves.toBe(
          "open-settings",
        );
        await page.click("#open-settings");
        await page.getByRole("button", { name: "Close settings" }).click();
        await dialog(page).waitFor({ state: "detached" });
        await page.click("#open-settings");
        await page.mouse.click(5, 5);
        await dialog(page).waitFor({ state: "detached" });
      });

      it("General keeps autocorrect on this device and shows the version; Connections say what they can", async () => {
        const page = await signIn();
        await finishGuide(page);
        await page.click("#open-settings");
        await page.locator(".settings__section", { hasText: "General" }).click();
        await expect(page.locator("[data-setting=pill]").count()).resolves.toBe(0);
        await expect(
          page.locator("[data-setting=version] .settings-row__value").textContent(),
        ).resolves.toBe(APP_VERSION);
        const autocorrect = page.getByRole("switch", { name: "Autocorrect" });
        await expect(autocorrect.getAttribute("aria-checked")).resolves.toBe("false");
        await autocorrect.click();
        await expect(page.evaluate(() => localStorage.getItem("trovek-autocorrect"))).resolves.toBe(
          "on",
        );
        await autocorrect.click();
        await expect(page.evaluate(() => localStorage.getItem("trovek-autocorrect"))).resolves.toBe(
          "off",
        );

        await page.locator(".settings__section", { hasText: "Connections" }).click();
        const drive = page.locator("[data-setting=gdrive]");
        await expect
          .poll(() => drive.locator(".settings-row__hint").textContent())
          .toBe("Not connected");
        // This service has no Google account to connect with, and says so.
        await drive.getByRole("button", { name: "Connect" }).click();
        await expect
          .poll(() => drive.locator(".settings-row__hint").textContent())
          .toBe("Google Drive isn't set up on this server.");
        await expect
          .poll(() => page.locator("[data-setting=chrome] .settings-row__hint").textContent())
          .toBe("Install status is only detectable in the desktop app");
        await page.mouse.move(0, 0);
        await page.screenshot({ path: join(SCREENS, "settings-connections.png") });
      });

      it("a service with Drive set up: connecting in a pop-up shows the account; Disconnect asks first", async () => {
        const page = await signIn();
        await finishGuide(page);
        // The service as it would answer with Google credentials.
        let connected = false;
        await page.context().route(`${app.apiBase}/auth/gdrive/status`, (route) =>
          route.fulfill({
            contentType: "application/json",
            body: JSON.stringify({ connected, username: connected ? "ada@gmail.test" : null }),
          }),
        );
        await page.context().route(`${app.apiBase}/auth/gdrive/url?theme=midnight`, (route) =>
          route.fulfill({
            contentType: "application/json",
            body: JSON.stringify({ url: `${app.apiBase}/test-connect` }),
          }),
        );
        // Google's consent, played by a page that reports back to the window that opened it.
        await page.context().route(`${app.apiBase}/test-connect`, (route) => {
          connected = true;
          return route.fulfill({
            contentType: "text/html",
            body: `<script>opener.postMessage({ type: "oauth-result", provider: "gdrive", success: true }, "*");</script>`,
          });
        });
        let disconnected = 0;
        await page.context().route(`${app.apiBase}/auth/gdrive`, (route) => {
          if (route.request().method() !== "DELETE") return route.continue();
          disconnected += 1;
          connected = false;
          return route.fulfill({ status: 204 });
        });

        await page.click("#open-settings");
        await page.locator(".settings__section", { hasText: "Connections" }).click();
        const drive = page.locator("[data-setting=gdrive]");
        await expect
          .poll(() => drive.locator(".settings-row__hint").textContent())
          .toBe("Not connected");
        const popup = page.waitForEvent("popup");
        await drive.getByRole("button", { name: "Connect" }).click();
        await popup;
        await expect
          .poll(() => drive.locator(".settings-row__hint").textContent())
          .toBe("ada@gmail.test");

        await drive.getByRole("button", { name: "Disconnect" }).click();
        const ask = page.getByRole("alertdialog");
        await expect(ask.locator(".dialog__title").textContent()).resolves.toBe(
          "Disconnect Google Drive?",
        );
        await ask.getByRole("button", { name: "Cancel" }).click();
        expect(disconnected).toBe(0);
        await drive.getByRole("button", { name: "Disconnect" }).click();
        await ask.getByRole("button", { name: "Disconnect" }).click();
        await expect
          .poll(() => drive.locator(".settings-row__hint").textContent())
          .toBe("Not connected");
        expect(disconnected).toBe(1);
      });

      // A few tokens of each theme, as the theme table gives them.
      const TOKENS: Record<string, Record<string, string>> = {
        midnight: {
          sidebar: "rgb(0, 0, 0)",
          primary: "rgb(13, 13, 13)",
          sunken: "rgb(10, 10, 10)",
          text: "rgb(240, 246, 252)",
          accent: "rgb(188, 140, 255)",
        },
        royal: {
          sidebar: "rgb(142, 31, 47)",
          primary: "rgb(248, 244, 234)",
          sunken: "rgb(239, 232, 218)",
          text: "rgb(23, 35, 58)",
          accent: "rgb(142, 31, 47)",
        },
        sakura: {
          sidebar: "rgb(158, 59, 87)",
          primary: "rgb(255, 250, 251)",
          sunken: "rgb(250, 239, 242)",
          text: "rgb(59, 43, 46)",
          accent: "rgb(158, 59, 87)",
        },
      };

      it("changing the theme from Settings recolours the window and is kept on this device", async () => {
        const page = await signIn({ reducedMotion: true });
        await finishGuide(page);
        await page.click("#open-settings");
        await page.locator(".settings__section", { hasText: "General" }).click();
        const colours = () =>
          page.evaluate(() => {
            const css = (selector: string, property: string) =>
              getComputedStyle(document.querySelector(selector) as Element).getPropertyValue(
                property,
              );
            return {
              sidebar: css(".sidebar", "background-color"),
              primary: css(".settings", "background-color"),
              sunken: css(".settings__nav", "background-color"),
              text: css(".settings__title", "color"),
              accent: css(".settings__section[aria-current=page]", "color"),
            };
          });
        await expect(colours()).resolves.toEqual(TOKENS["midnight"]);
        for (const theme of ["royal", "sakura", "midnight"]) {
          await page.selectOption("#setting-theme", theme);
          await expect.poll(colours).toEqual(TOKENS[theme]);
          await expect(page.evaluate(() => localStorage.getItem("trovek-theme"))).resolves.toBe(
            theme,
          );
        }
        await page.selectOption("#setting-theme", "sakura");
        await page.reload();
        await page.locator(".workspace-empty").waitFor();
        await expect(
          page.evaluate(() => [
            document.documentElement.dataset["theme"],
            document.documentElement.dataset["light"],
          ]),
        ).resolves.toEqual(["light", "sakura"]);
      });

      it("signing out with unsent work warns with the counts; Cancel stays, Sign out anyway leaves", async () => {
        const page = await signIn();
        await newSpace(page, "Thesis");
        await addTask(page, "todo", "Write the introduction");
        await page.route(`${app.apiBase}/**`, (route) => route.abort("internetdisconnected"));
        await addTask(page, "todo", "Offline task");
        await page.locator(".sync-status__entry", { hasText: "1 change waiting" }).waitFor();

        await page.keyboard.press("Control+Comma");
        const account = page.locator("[data-setting=signedin]");
        await expect(account.locator(".settings-account__glyph").textContent()).resolves.toBe("AD");
        await expect(account.locator(".settings-row__label").textContent()).resolves.toBe(
          "Ada Lovelace",
        );
        await expect(account.locator(".settings-row__hint").textContent()).resolves.toMatch(
          /^user\d+@example\.test$/,
        );
        await page.mouse.move(0, 0);
        await page.screenshot({ path: join(SCREENS, "settings-account.png") });

        await page.click("#sign-out");
        const warning = page.getByRole("alertdialog");
        await expect(warning.locator(".dialog__title").textContent()).resolves.toBe(
          "1 Space has changes that haven't been saved to your account yet.",
        );
        await expect(warning.locator(".dialog__detail").textContent()).resolves.toBe(
          "Signing out now loses them.",
        );
        await page.screenshot({ path: join(SCREENS, "settings-sign-out-warning.png") });
        await warning.getByRole("button", { name: "Cancel" }).click();
        await expect(page.locator("#sign-out").textContent()).resolves.toBe("Sign out");
        await expect(page.locator(".settings").count()).resolves.toBe(1);

        // Escape answers the warning, not Settings under it.
        await page.click("#sign-out");
        await warning.waitFor();
        await page.keyboard.press("Escape");
        await warning.waitFor({ state: "detached" });
        await expect(page.locator(".settings").count()).resolves.toBe(1);

        await page.click("#sign-out");
        const reloaded = page.waitForEvent("load");
        await warning.getByRole("button", { name: "Sign out anyway" }).click();
        await reloaded;
        await page.locator("#continue-google").waitFor();
      });
    });

    describe("Spaces in the sidebar", () => {
      it("New Space: Escape and leaving it empty cancel, a blank name makes nothing", async () => {
        const page = await signIn();
        const input = page.locator(".sidebar__new-input");
        await page.click(".sidebar__new");
        await expect(input.getAttribute("placeholder")).resolves.toBe("Space name...");
        await input.press("Escape");
        await expect(input.count()).resolves.toBe(0);
        await page.click(".sidebar__new");
        await input.fill("   ");
        await input.press("Enter");
        await input.blur();
        await expect(input.count()).resolves.toBe(0);
        await expect(cards(page).count()).resolves.toBe(0);

        const id = await newSpace(page, "  Thesis  ");
        await expect(cards(page).allTextContents()).resolves.toEqual(["Thesis"]);
        await expect(page.locator(".space-card.is-current .space-card__dot").count()).resolves.toBe(
          1,
        );
        await expect(tabBar(page).locator(".tab__label").allTextContents()).resolves.toEqual([
          "Tasks",
          "Shortcuts",
          "Notes",
        ]);
        // The card lists the built-in tabs by label.
        await expect(
          page.locator(".space-card.is-open .space-card__tab span").allTextContents(),
        ).resolves.toEqual(["Notes", "Shortcuts", "Tasks", "Manage Space"]);
        expect(id).toMatch(/^[0-9a-f-]{36}$/);
      });

      it("renames a Space: Escape restores, a blank name keeps the old one, Enter saves", async () => {
        const page = await signIn();
        await newSpace(page, "Thesis");
        const rename = async (text: string, key: string) => {
          await page.click(".space-card__head .space-card__rename");
          await page.fill(".space-card__input", text);
          await page.press(".space-card__input", key);
        };
        await rename("Other", "Escape");
        await expect(cards(page).allTextContents()).resolves.toEqual(["Thesis"]);
        await rename("   ", "Enter");
        await expect(cards(page).allTextContents()).resolves.toEqual(["Thesis"]);
        await rename("Dissertation", "Enter");
        await expect(cards(page).allTextContents()).resolves.toEqual(["Dissertation"]);
        await page.reload();
        await page.locator(".space-card__name").first().waitFor();
        await expect(cards(page).allTextContents()).resolves.toEqual(["Dissertation"]);
      });

      it("reorders Spaces by dragging a card head, and keeps the order", async () => {
        const page = await signIn();
        for (const name of ["Alpha", "Beta", "Gamma"]) await newSpace(page, name);
        const head = page.locator(".space-card__head", { hasText: "Alpha" });
        const box = (await head.boundingBox()) as NonNullable<
          Awaited<ReturnType<Locator["boundingBox"]>>
        >;
        // Gamma is open below its head: its middle is lower down.
        const target = (await page.locator(".space-card", { hasText: "Gamma" }).boundingBox())!;
        await page.mouse.move(box.x + 60, box.y + box.height / 2);
        await page.mouse.down();
        // Less than 4 px does nothing yet.
        await page.mouse.move(box.x + 60, box.y + box.height / 2 + 3);
        await expect(page.locator(".space-card.is-lifted").count()).resolves.toBe(0);
        await page.mouse.move(box.x + 60, target.y + target.height - 2, { steps: 8 });
        await expect(page.locator(".space-card.is-lifted").count()).resolves.toBe(1);
        await page.mouse.up();
        await expect(cards(page).allTextContents()).resolves.toEqual(["Beta", "Gamma", "Alpha"]);
        // The release did not open Alpha.
        expect(page.url()).toContain("/space/");
        await expect(
          page.locator(".space-card.is-current .space-card__name").textContent(),
        ).resolves.toBe("Gamma");
        await page.reload();
        await page.locator(".space-card__name").first().waitFor();
        await expect(cards(page).allTextContents()).resolves.toEqual(["Beta", "Gamma", "Alpha"]);
      });

      it("Escape drops a lifted card back", async () => {
        const page = await signIn();
        for (const name of ["Alpha", "Beta"]) await newSpace(page, name);
        const box = (await page.locator(".space-card__head", { hasText: "Alpha" }).boundingBox())!;
        await page.mouse.move(box.x + 60, box.y + 10);
        await page.mouse.down();
        await page.mouse.move(box.x + 60, box.y + 120, { steps: 6 });
        await page.keyboard.press("Escape");
        await page.mouse.up();
        await expect(cards(page).allTextContents()).resolves.toEqual(["Alpha", "Beta"]);
      });
    });

    describe("two pages of one account", () => {
      it("a Space renamed on one shows on the other without reload", async () => {
        const email = `pair${++accounts}@example.test`;
        const first = await signIn({ email });
        await newSpace(first, "Draft");
        const second = await signIn({ email });
        await expect(cards(second).allTextContents()).resolves.toEqual(["Draft"]);
        let loads = 0;
        second.on("load", () => (loads += 1));

        await first.click(".space-card__head .space-card__rename");
        await first.fill(".space-card__input", "Final");
        await first.press(".space-card__input", "Enter");
        await second.locator(".space-card__name", { hasText: "Final" }).waitFor();
        expect(loads).toBe(0);
      });

      it("a page takes no action on a change it made itself, when the service echoes it", async () => {
        const email = `echo${++accounts}@example.test`;
        const first = await signIn({ email });
        const id = await newSpace(first, "Draft");
        const second = await signIn({ email });
        await expect(cards(second).allTextContents()).resolves.toEqual(["Draft"]);

        // A change stamped with the first page's origin, as if that page had made it: the
        // service announces it to both pages.
        const socket = await waitForValue(() => liveSockets.get(first)?.at(-1));
        const origin = new URL(socket.url()).searchParams.get("origin") as string;
        const reads: string[] = [];
        first.on("request", (request) => {
          if (request.method() === "GET" && new URL(request.url()).pathname.startsWith("/spaces"))
            reads.push(request.url());
        });
        // Heard on whichever socket the page has by then, should it have reconnected.
        const heard = new Promise<void>((done) => {
          const watch = (live: WebSocket) =>
            live.on("framereceived", ({ payload }) => {
              if (String(payload).includes('"Elsewhere"')) done();
            });
          for (const live of liveSockets.get(first) ?? []) watch(live);
          first.on("websocket", watch);
        });
        const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
        await testClient(app.apiBase, { session, originId: origin }).updateSpace(id, {
          name: "Elsewhere",
          at: new Date().toISOString(),
        });

        await second.locator(".space-card__name", { hasText: "Elsewhere" }).waitFor();
        await heard;
        await first.evaluate(
          () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 200))),
        );
        // The first page believes it already shows this change: it neither reads nor redraws.
        expect(reads).toEqual([]);
        await expect(cards(first).allTextContents()).resolves.toEqual(["Draft"]);
      });
    });

    describe("panes and tabs", () => {
      it("closing a tab moves it to Closed; reopening from the card brings it back", async () => {
        const page = await signIn();
        await newSpace(page, "Thesis");
        await page.click(".tab[data-tab=shortcuts]");
        await page.click(".tab[data-tab=notes]");
        await page.click("[aria-label='Close Notes']");
        // The pane goes back to the tab shown before.
        await expect(page.locator(".tab.is-active").getAttribute("data-tab")).resolves.toBe(
          "shortcuts",
        );
        await expect(
          page.locator(".space-card__closed .space-card__tab").allTextContents(),
        ).resolves.toEqual(["Notes"]);
        await page.reload();
        await page.locator(".space-card__closed").waitFor();
        await page.click(".space-card__closed .space-card__tab");
        await expect(tabBar(page).locator(".tab__label").allTextContents()).resolves.toEqual([
          "Tasks",
          "Shortcuts",
          "Notes",
        ]);
        await expect(page.locator(".space-card__closed").count()).resolves.toBe(0);
      });

      it("closing every tab shows Nothing open; opening one makes a new pane", async () => {
        const page = await signIn();
        await newSpace(page, "Thesis");
        for (const label of ["Tasks", "Shortcuts", "Notes"])
          await page.click(`[aria-label='Close ${label}']`);
        await expect(page.locator(".nothing-open h2").textContent()).resolves.toBe("Nothing open");
        await page.click(".space-card__closed .space-card__tab >> text=Tasks");
        await expect(tabBar(page).locator(".tab__label").allTextContents()).resolves.toEqual([
          "Tasks",
        ]);
        await page.locator(".tasks").waitFor();
      });

      it("dragging a tab to a pane's edge splits it; dividers resize; all of it is kept", async () => {
        const page = await signIn();
        await newSpace(page, "Thesis");
        await addTask(page, "todo", "Stays mounted");
        const content = (await page.locator(".pane__content").boundingBox())!;
        await page.dragAndDrop(".tab[data-tab=notes]", ".pane__content", {
          targetPosition: { x: content.width - 20, y: content.height / 2 },
        });
        await expect(page.locator(".pane").count()).resolves.toBe(2);
        await expect(page.locator(".split--row").count()).resolves.toBe(1);
        const bars = await tabBar(page).evaluateAll((els) =>
          els.map((el) =>
            [...el.querySelectorAll("[role=tab]")].map((tab) => tab.getAttribute("data-tab")),
          ),
        );
        expect(bars).toEqual([["todo", "shortcuts"], ["notes"]]);

        // Dropping on its own bar right after itself changes nothing.
        const tasksTab = (await page.locator(".tab[data-tab=todo]").boundingBox())!;
        await page.dragAndDrop(".tab[data-tab=todo]", ".tab[data-tab=shortcuts]", {
          targetPosition: { x: 4, y: 10 },
        });
        expect((await page.locator(".tab[data-tab=todo]").boundingBox())!.x).toBe(tasksTab.x);

        // Shortcuts joins Notes' bar.
        await page.dragAndDrop(".tab[data-tab=shortcuts]", ".tab[data-tab=notes]", {
          targetPosition: { x: 2, y: 10 },
        });
        await expect(
          page
            .locator(".pane")
            .nth(1)
            .locator("[role=tab]")
            .evaluateAll((els) => els.map((el) => el.getAttribute("data-tab"))),
        ).resolves.toEqual(["shortcuts", "notes"]);

        // Resize: the divider moves 100 px to the left.
        const divider = (await page.locator(".split__divider").boundingBox())!;
        const before = (await page.locator(".pane").first().boundingBox())!.width;
        await page.mouse.move(divider.x + 2, divider.y + 200);
        await page.mouse.down();
        await page.mouse.move(divider.x - 98, divider.y + 200, { steps: 5 });
        await page.mouse.up();
        const after = (await page.locator(".pane").first().boundingBox())!.width;
        expect(Math.round(before - after)).toBe(100);

        // The Tasks tab was not rebuilt by any of it, and the delayed save reached the service.
        await expect(taskRow(page, "Stays mounted").count()).resolves.toBe(1);
        await page.waitForTimeout(1200);
        await page.reload();
        await page.locator(".split--row").waitFor();
        const panes = await page
          .locator(".pane")
          .evaluateAll((els) => els.map((el) => el.getBoundingClientRect().width));
        expect(Math.round(panes[0] as number)).toBe(Math.round(after));
      });

      it("a lifted tab follows the pointer as a preview; Escape puts it back", async () => {
        const page = await signIn();
        await newSpace(page, "Preview");
        const tab = (await page.locator(".tab[data-tab=notes]").boundingBox())!;
        const content = (await page.locator(".pane__content").boundingBox())!;
        await page.mouse.move(tab.x + 20, tab.y + 10);
        await page.mouse.down();
        await page.mouse.move(tab.x + 22, tab.y + 10);
        // Not lifted yet: 2 px is a press, not a drag.
        await expect(page.locator(".tab-drag-preview").count()).resolves.toBe(0);
        const at = { x: content.x + content.width - 20, y: content.y + content.height / 2 };
        await page.mouse.move(at.x, at.y, { steps: 4 });
        const preview = page.locator(".tab-drag-preview");
        await expect(preview.textContent()).resolves.toBe("Notes");
        const box = (await preview.boundingBox())!;
        // Held where it was grabbed: 20 px in from its left.
        expect(Math.round(box.x)).toBe(Math.round(at.x - 20));
        await page.locator(".pane__drop--right").waitFor();
        await page.keyboard.press("Escape");
        await expect(preview.count()).resolves.toBe(0);
        await expect(page.locator(".pane__drop").count()).resolves.toBe(0);
        await page.mouse.up();
        await expect(page.locator(".pane").count()).resolves.toBe(1);
        // The pane shows again what it showed before the lift.
        await expect(page.locator(".tab.is-active").getAttribute("data-tab")).resolves.toBe("todo");
      });

      it("a pane remembers its scroll position when its tab is shown again", async () => {
        const page = await signIn();
        await newSpace(page, "Long");
        for (let i = 1; i <= 20; i += 1) await addTask(page, "todo", `Task number ${i}`);
        await page.locator(".tasks-list").evaluate((el) => (el.scrollTop = 300));
        await page.click(".tab[data-tab=notes]");
        await page.click(".tab[data-tab=todo]");
        await expect(page.locator(".tasks-list").evaluate((el) => el.scrollTop)).resolves.toBe(300);

        // A dragged row held near the list's bottom edge scrolls it; Escape puts the row back.
        await page.locator(".tasks-list").evaluate((el) => (el.scrollTop = 0));
        const list = (await page.locator(".tasks-list").boundingBox())!;
        const row = (await taskRow(page, "Task number 3").boundingBox())!;
        await page.mouse.move(row.x + 300, row.y + row.height / 2);
        await page.mouse.down();
        await page.mouse.move(row.x + 300, list.y + list.height - 10, { steps: 8 });
        await page.waitForTimeout(300);
        const scrolled = await page.locator(".tasks-list").evaluate((el) => el.scrollTop);
        expect(scrolled).toBeGreaterThan(60);
        await page.keyboard.press("Escape");
        await page.mouse.up();
        await expect(sectionNames(page, "todo")).resolves.toHaveLength(20);
      });
    });

    describe("the Tasks tab", () => {
      it("adds, edits, ticks, searches and deletes tasks, and the service keeps them", async () => {
        const page = await signIn();
        await newSpace(page, "Thesis");
        await addTask(page, "todo", "Write the introduction");
        await addTask(page, "progress", "Draft chapter two");

        // The add form: priority by keyboard, a due date from the month, notes from the chip.
        await page.click(".tasks-tail[data-section=todo] .tasks-add");
        // A line break typed into the name is saved as a space.
        await page.keyboard.type("Ask Mia");
        await page.keyboard.press("Shift+Enter");
        await page.keyboard.type("about figures");
        await page.click(".tasks-add-form .tasks-priority");
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Enter");
        await expect(
          page.locator(".tasks-add-form .tasks-priority").textContent(),
        ).resolves.toContain("High");
        await page.click(".tasks-add-form .tasks-due-field");
        await page.locator(".tasks-calendar__day").nth(14).click();
        await page.keyboard.press("Control+.");
        await page.keyboard.type("bring the printout\n\n  second line ");
        await expect(page.locator(".tasks-chip__count").textContent()).resolves.toBe("2");
        await page.keyboard.press("Control+Enter");
        await expect(page.locator(".tasks-add-form").count()).resolves.toBe(0);
        // Dated tasks first: the new one leads To Do.
        await expect(sectionNames(page, "todo")).resolves.toEqual([
          "Ask Mia about figures",
          "Write the introduction",
        ]);

        // Inline name editing: Escape cancels, Enter saves.
        await page.click(".tasks-name >> text=Write the introduction");
        await page.keyboard.type(" now");
        await page.keyboard.press("Escape");
        await page.click(".tasks-name >> text=Write the introduction");
        await page.keyboard.type(" today");
        await page.keyboard.press("Enter");
        await taskRow(page, "Write the introduction today").waitFor();

        // Ticking the task in progress completes it; Completed starts folded.
        await taskRow(page, "Draft chapter two").locator(".tasks-check").click();
        await expect(page.locator(".tasks-section--done .tasks-count").textContent()).resolves.toBe(
          "1",
        );
        await page.click(".tasks-section--done .tasks-section__toggle");
        await expect(sectionNames(page, "done")).resolves.toEqual(["Draft chapter two"]);
        // Un-ticking returns it to In Progress.
        await taskRow(page, "Draft chapter two").locator(".tasks-check").click();
        await expect(sectionNames(page, "progress")).resolves.toEqual(["Draft chapter two"]);

        // Search finds words in notes; nothing found says so.
        await page.fill(".tasks-search input", "PRINTOUT");
        await expect(
          page.locator("[data-unit='row'] .tasks-name").allTextContents(),
        ).resolves.toEqual(["Ask Mia about figures"]);
        await page.fill(".tasks-search input", " zebra ");
        await expect(page.locator(".tasks-empty").textContent()).resolves.toBe(
          'No tasks match "zebra"',
        );
        await page.fill(".tasks-search input", "");

        // Everything reached the service.
        await page.reload();
        await taskRow(page, "Ask Mia about figures").waitFor();
        await expect(sectionNames(page, "todo")).resolves.toEqual([
          "Ask Mia about figures",
          "Write the introduction today",
        ]);
        const asked = taskRow(page, "Ask Mia about figures");
        await expect(asked.locator(".tasks-badge").textContent()).resolves.toBe("High");
        await expect(asked.locator(".tasks-notes-button").getAttribute("aria-label")).resolves.toBe(
          "View notes",
        );

        // Deleting the last task of a section leaves its count at 0 and its add row.
        await taskRow(page, "Draft chapter two").hover();
        await taskRow(page, "Draft chapter two").locator("[aria-label='Delete task']").click();
        await expect(
          page.locator(".tasks-section--progress .tasks-count").textContent(),
        ).resolves.toBe("0");
        await expect(
          page.locator(".tasks-tail[data-section=progress] .tasks-add").textContent(),
        ).resolves.toBe("Add a task...");
      });

      it("saves notes half a second after typing, and tidies them on closing", async () => {
        const page = await signIn();
        await newSpace(page, "Notes");
        await addTask(page, "todo", "Plan");
        const sent: unknown[] = [];
        page.on("request", (request) => {
          if (request.method() === "POST" && request.url().endsWith("/tasks/edits")) {
            sent.push(request.postDataJSON().edits[0].task.notes);
          }
        });
        await taskRow(page, "Plan").hover();
        await taskRow(page, "Plan").locator("[aria-label='Add notes']").click();
        await page.keyboard.type("  first  \n\nsecond", { delay: 40 });
        await page.waitForTimeout(250);
        expect(sent).toEqual([]);
        await expect.poll(() => sent, { timeout: 2000 }).toEqual([["  first  ", "", "second"]]);
        await page.keyboard.press("Escape");
        await expect.poll(() => sent.length).toBe(2);
        expect(sent[1]).toEqual(["first", "second"]);
        await page.reload();
        await taskRow(page, "Plan").waitFor();
        await taskRow(page, "Plan").locator("[aria-label='View notes']").click();
        await expect(page.locator(".tasks-row-notes textarea").inputValue()).resolves.toBe(
          "first\nsecond",
        );
      });

      it("drags a task to another section in the List, and between columns on the Board", async () => {
        const page = await signIn({ reducedMotion: true });
        await newSpace(page, "Drag");
        await addTask(page, "todo", "Move me");
        await addTask(page, "todo", "Stay here");
        const row = (await taskRow(page, "Move me").boundingBox())!;
        const header = (await page
          .locator(".tasks-section--progress .tasks-section__head")
          .boundingBox())!;
        await page.mouse.move(row.x + 200, row.y + row.height / 2);
        await page.mouse.down();
        await page.mouse.move(row.x + 200, row.y + row.height / 2 + 3);
        await expect(page.locator(".tasks-drag-float").count()).resolves.toBe(0);
        await page.mouse.move(row.x + 200, header.y + header.height + 12, { steps: 10 });
        await expect(page.locator(".tasks-drag-float").count()).resolves.toBe(1);
        await page.mouse.up();
        await expect(sectionNames(page, "progress")).resolves.toEqual(["Move me"]);
        await expect(page.locator(".tasks-drag-float").count()).resolves.toBe(0);

        // Escape glides it back and changes nothing.
        const again = (await taskRow(page, "Stay here").boundingBox())!;
        await page.mouse.move(again.x + 200, again.y + again.height / 2);
        await page.mouse.down();
        await page.mouse.move(again.x + 200, header.y + 60, { steps: 6 });
        await page.keyboard.press("Escape");
        await page.mouse.up();
        await expect(sectionNames(page, "todo")).resolves.toEqual(["Stay here"]);

        await page.click(".segmented button >> text=Board");
        await page.locator(".tasks-board").waitFor();
        const card = (await page.locator(".tasks-card", { hasText: "Stay here" }).boundingBox())!;
        const done = (await page.locator(".tasks-column--done .tasks-column__list").boundingBox())!;
        await page.mouse.move(card.x + card.width / 2, card.y + 14);
        await page.mouse.down();
        await page.mouse.move(done.x + done.width / 2, done.y + 30, { steps: 10 });
        await page.mouse.up();
        await expect(
          page.locator(".tasks-column--done .tasks-card .tasks-name").allTextContents(),
        ).resolves.toEqual(["Stay here"]);
        // The Board is remembered for this Space.
        await page.reload();
        await page.locator(".tasks-board").waitFor();
        await expect(
          page.locator(".tasks-column--done .tasks-card .tasks-name").allTextContents(),
        ).resolves.toEqual(["Stay here"]);
      });
    });

    describe("the Shortcuts tab", () => {
      const windowCard = (page: Page, name: string) =>
        page.locator(".shortcuts-window", {
          has: page.locator(".shortcuts-window__name", { hasText: name }),
        });
      const groupBlock = (window: Locator, name: string) =>
        window.locator(".shortcuts-group", {
          has: window.page().locator(".shortcuts-group__name", { hasText: name }),
        });
      const titles = (where: Locator) => where.locator(".shortcuts-item__title").allTextContents();

      /**
       * The Space's Shortcuts tab, with every address off this machine refused; gives the
       * Space's id and the pages the browser was asked to open there.
       */
      async function openShortcuts(page: Page, space: string) {
        const navigations: string[] = [];
        await page.context().route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => {
          if (route.request().isNavigationRequest()) navigations.push(route.request().url());
          return route.abort("blockedbyclient");
        });
        const spaceId = await newSpace(page, space);
        await page.click(".tab[data-tab=shortcuts]");
        await page.locator(".shortcuts").waitFor();
        return { spaceId, navigations };
      }

      // Sites on this machine, whose pages the test's route refuses (the browser fails an
      // address off the machine before any route sees it).
      const LOCAL_SITE = "http://localhost:65000";
      const OTHER_SITE = "http://127.0.0.2:65000";

      async function addTab(group: Locator, typed: string) {
        const field = group.getByRole("textbox", { name: "Link" });
        if (!(await field.isVisible())) await group.locator(".shortcuts-add").click();
        await field.fill(typed);
        await field.press("Enter");
      }

      /** Sets the Space's shortcuts through the service, as the extension or another device does. */
      async function writeElsewhere(email: string, spaceId: string, shortcuts: unknown) {
        const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
        await testClient(app.apiBase, { session, originId: crypto.randomUUID() }).updateSpace(
          spaceId,
          {
            space_config_patch: { shortcuts },
            at: new Date().toISOString(),
          },
        );
      }

      it("adds windows, groups and tabs, renames, deletes after asking, and the service keeps them", async () => {
        const page = await signIn();
        await openShortcuts(page, "Research");
        await expect(page.locator(".shortcuts-empty").textContent()).resolves.toBe(
          "No saved windows yet.",
        );
        const openAll = page.getByRole("button", { name: "Open All Windows" });
        await expect(openAll.isDisabled()).resolves.toBe(true);

        // A window without a name is numbered; it starts with its General group.
        await page.click(".shortcuts-add-window");
        await page.getByRole("button", { name: "Add Window" }).click();
        const first = windowCard(page, "Window 1");
        await expect(first.locator(".shortcuts-group__name").allTextContents()).resolves.toEqual([
          "All Tabs",
        ]);
        await expect(first.getByRole("button", { name: "Open Window" }).isDisabled()).resolves.toBe(
          true,
        );

        // A link typed without a scheme gets HTTPS and its host as the title.
        const general = groupBlock(first, "All Tabs");
        await addTab(general, "  www.example.test/a  ");
        await expect(titles(general)).resolves.toEqual(["example.test"]);
        await expect(
          general.locator(".shortcuts-item__open").first().getAttribute("title"),
        ).resolves.toBe("https://www.example.test/a");

        // A blank group name adds nothing; a named one is appended.
        await first.locator(".shortcuts-window__body > .shortcuts-add").click();
        await expect(page.getByRole("button", { name: "Add Group" }).isDisabled()).resolves.toBe(
          true,
        );
        await page.getByRole("textbox", { name: "Group name" }).fill("Reading");
        await page.getByRole("button", { name: "Add Group" }).click();
        const reading = groupBlock(first, "Reading");
        // The same address in another group of the window is refused.
        await addTab(reading, "https://www.example.test/a");
        await expect(reading.getByRole("alert").textContent()).resolves.toBe(
          "Already added to this window",
        );
        await addTab(reading, "docs.example.test/guide");
        await addTab(reading, "news.example.test");
        await expect(titles(reading)).resolves.toEqual(["docs.example.test", "news.example.test"]);

        // Renaming: Escape restores, Enter keeps the trimmed name.
        await first.locator(".shortcuts-window__name").click();
        await page.keyboard.type("Scratch");
        await page.keyboard.press("Escape");
        await expect(page.locator(".shortcuts-window__name").allTextContents()).resolves.toEqual([
          "Window 1",
        ]);
        await first.locator(".shortcuts-window__name").click();
        await page.keyboard.press("Control+A");
        await page.keyboard.type("  Work ");
        await page.keyboard.press("Enter");
        const work = windowCard(page, "Work");
        await groupBlock(work, "Reading").locator(".shortcuts-group__name").click();
        await page.keyboard.press("Control+A");
        await page.keyboard.type("Papers");
        await page.keyboard.press("Enter");
        const papers = groupBlock(work, "Papers");
        await papers.waitFor();

        // The same address in another window is accepted.
        await page.click(".shortcuts-add-window");
        await page.getByRole("textbox", { name: "Window name" }).fill("Home");
        await page.keyboard.press("Enter");
        const home = windowCard(page, "Home");
        await addTab(groupBlock(home, "All Tabs"), "https://www.example.test/a");
        await expect(titles(home)).resolves.toEqual(["example.test"]);
        await expect(page.locator(".shortcuts-totals").textContent()).resolves.toBe(
          "2 windows · 4 tabs",
        );

        // Folding hides a group's tabs.
        await papers.locator(".shortcuts-group__head").click({ position: { x: 4, y: 10 } });
        await expect(papers.locator(".shortcuts-item").count()).resolves.toBe(0);
        // The caret folds from the keyboard too.
        const homeFold = home.getByRole("button", { name: "Collapse window" });
        await homeFold.focus();
        await page.keyboard.press("Enter");
        await expect(home.locator(".shortcuts-group").count()).resolves.toBe(0);
        await home.getByRole("button", { name: "Expand window" }).press("Space");
        await expect(titles(home)).resolves.toEqual(["example.test"]);

        // Deleting a group asks first, and offers to ungroup instead.
        await papers.getByRole("button", { name: "Delete group and its tabs" }).click();
        const asked = page.getByRole("alertdialog");
        await expect(asked.locator(".dialog__title").textContent()).resolves.toBe(
          "2 saved shortcuts will be deleted with this group. Continue?",
        );
        await expect(asked.getByRole("button").allTextContents()).resolves.toEqual([
          "Cancel",
          "Ungroup instead",
          "Delete",
        ]);
        await asked.getByRole("button", { name: "Ungroup instead" }).click();
        await expect(work.locator(".shortcuts-group__name").allTextContents()).resolves.toEqual([
          "All Tabs",
        ]);
        await expect(titles(work)).resolves.toEqual([
          "example.test",
          "docs.example.test",
          "news.example.test",
        ]);

        // Removing a tab, then deleting the window.
        await home.locator(".shortcuts-item").hover();
        await home.getByRole("button", { name: "Remove shortcut" }).click();
        await home.getByRole("button", { name: "Delete window" }).click();
        await expect(asked.locator(".dialog__title").textContent()).resolves.toBe(
          "Delete this empty window?",
        );
        await asked.getByRole("button", { name: "Cancel" }).click();
        await work.getByRole("button", { name: "Delete window" }).click();
        await expect(asked.locator(".dialog__title").textContent()).resolves.toBe(
          "3 saved shortcuts will be deleted with this window. Continue?",
        );
        await asked.getByRole("button", { name: "Cancel" }).click();
        await home.getByRole("button", { name: "Delete window" }).click();
        await asked.getByRole("button", { name: "Delete" }).click();
        await home.waitFor({ state: "detached" });

        // Everything reached the service.
        await page.reload();
        await page.click(".tab[data-tab=shortcuts]");
        await windowCard(page, "Work").waitFor();
        await expect(page.locator(".shortcuts-window__name").allTextContents()).resolves.toEqual([
          "Work",
        ]);
        await expect(titles(page.locator(".shortcuts"))).resolves.toEqual([
          "example.test",
          "docs.example.test",
          "news.example.test",
        ]);
      });

      it("with the extension absent, opens each tab separately and the banner counts them", async () => {
        const email = `shortcuts${++accounts}@example.test`;
        const page = await signIn({ email });
        const { spaceId, navigations } = await openShortcuts(page, "Reading list");
        // The older form of the config, written elsewhere: one window of groups.
        await writeElsewhere(email, spaceId, {
          groups: [
            {
              id: "general",
              name: "All Tabs",
              items: [{ id: "t1", url: `${LOCAL_SITE}/docs`, title: "Docs" }],
            },
            {
              id: "g1",
              name: "Reading",
              items: [
                { id: "t2", url: `${OTHER_SITE}/news`, title: "News" },
                { id: "t3", url: `${OTHER_SITE}/blog`, title: "Blog" },
              ],
            },
          ],
        });
        const window = windowCard(page, "Window 1");
        await window.waitFor();
        await expect(titles(window)).resolves.toEqual(["Docs", "News", "Blog"]);
        // Sites without an icon show the globe.
        await expect.poll(() => window.locator(".shortcuts-item__globe").count()).toBe(3);

        // No extension answers a plain page: each tab opens on its own.
        const opened = () => [...navigations].sort();
        await window.getByRole("button", { name: "Open Window" }).click();
        const banner = page.locator(".shortcuts-nudge");
        await expect(banner.textContent()).resolves.toBe(
          "Opened 3 tabs separately. The Trovek extension reopens a saved window as one grouped window.InstallNot nowDon’t show again",
        );
        await page.screenshot({ path: join(SCREENS, "shortcuts-nudge.png") });
        await expect
          .poll(opened)
          .toEqual([`${OTHER_SITE}/blog`, `${OTHER_SITE}/news`, `${LOCAL_SITE}/docs`]);
        await page.getByRole("button", { name: "Not now" }).click();
        await banner.waitFor({ state: "detached" });

        await groupBlock(window, "Reading").getByRole("button", { name: "Open Group" }).click();
        await expect(banner.locator("strong").textContent()).resolves.toBe(
          "Opened 2 tabs separately.",
        );
        await page.getByRole("button", { name: "Don’t show again" }).click();
        await banner.waitFor({ state: "detached" });
        await page.getByRole("button", { name: "Open All Windows" }).click();
        await expect.poll(() => navigations.length).toBe(8);
        await expect(banner.count()).resolves.toBe(0);
        await expect(
          page.evaluate(() => localStorage.getItem("trovek.extension-nudge-dismissed")),
        ).resolves.toBe("1");

        // The Tab Jumps warning.
        await page.getByRole("button", { name: "About Tab Jumps" }).click();
        await expect(page.locator(".shortcuts-warning p").first().textContent()).resolves.toBe(
          "Tab groups opened or created through Trovek are temporary. For a permanent, pinnable group, make it in Chrome instead.",
        );
        await page.keyboard.press("Escape");
        await page.locator(".shortcuts-warning").waitFor({ state: "detached" });
      });

      it.each(
        THEMES.filter((theme) => theme.value !== "sakura").map((theme) => [
          theme.label,
          theme.value,
        ]),
      )("%s: several windows and groups", async (label, value) => {
        const email = `shortcuts${++accounts}@example.test`;
        const page = await signIn({ email, theme: value });
        const { spaceId } = await openShortcuts(page, "Trip planning");
        const item = (id: string, url: string, title: string) => ({ id, url, title });
        await writeElsewhere(email, spaceId, {
          windows: [
            {
              id: "w1",
              name: "Flights and stays",
              groups: [
                {
                  id: "general",
                  items: [item("a", "https://maps.example.test/lisbon", "Lisbon — Maps")],
                },
                {
                  id: "g1",
                  name: "Flights",
                  items: [
                    item("b", "https://air.example.test/search", "Flight search"),
                    item("c", "https://air.example.test/booking/44", "Booking LIS 0811"),
                  ],
                },
                {
                  id: "g2",
                  name: "Hotels",
                  items: [item("d", "https://stay.example.test/alfama", "Alfama guest house")],
                },
              ],
            },
            {
              id: "w2",
              name: "Reading",
              groups: [
                { id: "general", items: [item("e", "https://wiki.example.test/Lisbon", "Lisbon")] },
                {
                  id: "g3",
                  name: "Later",
                  collapsed: true,
                  items: [item("f", "https://x.test/", "x")],
                },
              ],
            },
            { id: "w3", name: "Empty window", groups: [] },
          ],
        });
        await windowCard(page, "Empty window").waitFor();
        // A group the config marks collapsed starts folded.
        await expect(
          groupBlock(windowCard(page, "Reading"), "Later").locator(".shortcuts-item").count(),
        ).resolves.toBe(0);
        // Open Group lines up in every group, General's too.
        await expect(
          page
            .getByRole("button", { name: "Open Group" })
            .evaluateAll((buttons) => [
              ...new Set(buttons.map((button) => button.getBoundingClientRect().left)),
            ]),
        ).resolves.toHaveLength(1);
        await page.locator(".shortcuts-item").nth(1).hover();
        await page.screenshot({ path: join(SCREENS, `shortcuts-${label}.png`) });
        await page.getByRole("button", { name: "About Tab Jumps" }).click();
        // Shown once it has faded in.
        await page
          .locator(".shortcuts-warning")
          .evaluate((popup) => Promise.all(popup.getAnimations().map((each) => each.finished)));
        await page.screenshot({ path: join(SCREENS, `shortcuts-${label}-tab-jumps.png`) });
      });
    });

    describe("Manage Space", () => {
      it("counts, asks before removing a tab with content, adds, and deletes with the typed name", async () => {
        const page = await signIn();
        await newSpace(page, "Keep");
        await newSpace(page, "Thesis");
        await addTask(page, "todo", "One");
        await page.click(".tab-bar__manage");
        const dialog = page.locator(".manage-space");
        await expect(dialog.locator(".dialog__title").textContent()).resolves.toBe("Thesis");
        await expect(dialog.locator(".manage-space__meta").first().textContent()).resolves.toBe(
          "0 items",
        );
        await expect(dialog.locator(".manage-space__label").allTextContents()).resolves.toEqual([
          "Notes",
          "Shortcuts",
          "Tasks",
          "Daily Brief",
        ]);

        // Shortcuts holds nothing: removed without a question.
        await dialog
          .locator(".manage-space__row", { hasText: "Shortcuts" })
          .locator("button")
          .click();
        await expect(tabBar(page).locator(".tab__label").allTextContents()).resolves.toEqual([
          "Tasks",
          "Notes",
        ]);

        // Tasks holds one task: asked first.
        await dialog.locator(".manage-space__row", { hasText: "Tasks" }).locator("button").click();
        const confirm = page.locator(".dialog--confirm");
        await expect(confirm.locator(".dialog__title").textContent()).resolves.toBe(
          "Remove Tasks and 1 task from Thesis?",
        );
        await expect(confirm.locator(".dialog__detail").textContent()).resolves.toBe(
          "They're deleted for good. Adding Tasks again starts it empty.",
        );
        await confirm.locator("button >> text=Remove").click();
        await expect(tabBar(page).locator(".tab__label").allTextContents()).resolves.toEqual([
          "Notes",
        ]);

        // Adding Daily Brief opens it.
        await page
          .locator(".manage-space .manage-space__row", { hasText: "Daily Brief" })
          .locator("button")
          .click();
        await expect(page.locator(".tab.is-active .tab__label").textContent()).resolves.toBe(
          "Daily Brief",
        );
        await expect(page.locator(".tab-placeholder p").textContent()).resolves.toBe(
          "Nothing here yet.",
        );

        // Tasks comes back empty.
        await page
          .locator(".manage-space .manage-space__row", { hasText: "Tasks" })
          .locator("button")
          .click();
        await expect(page.locator("[data-unit='row']").count()).resolves.toBe(0);

        // Deleting asks for the name.
        await page.click(".manage-space >> text=Delete Space");
        const del = page.locator(".dialog--confirm");
        await expect(del.locator(".dialog__title").textContent()).resolves.toBe(
          "Delete Thesis and all of its tabs?",
        );
        const go = del.locator(".button--danger");
        await expect(go.isDisabled()).resolves.toBe(true);
        await del.locator("input").fill("thesis");
        await expect(go.isDisabled()).resolves.toBe(true);
        await del.locator("input").fill(" Thesis ");
        await go.click();
        await expect(cards(page).allTextContents()).resolves.toEqual(["Keep"]);
        await expect(
          page.locator(".space-card.is-current .space-card__name").textContent(),
        ).resolves.toBe("Keep");
        await page.reload();
        await page.locator(".space-card__name").first().waitFor();
        await expect(cards(page).allTextContents()).resolves.toEqual(["Keep"]);
      });
    });

    describe("changes the service does not take", () => {
      it("a refused task change stays visible with its message until it is sent again or discarded", async () => {
        const page = await signIn();
        await newSpace(page, "Thesis");
        await addTask(page, "todo", "Write the introduction");
        let refusing = true;
        await page.route("**/tasks/edits", (route) =>
          refusing
            ? route.fulfill({
                status: 422,
                contentType: "application/json",
                body: JSON.stringify({ message: "Refused", detail: "Refused" }),
              })
            : route.continue(),
        );
        await addTask(page, "todo", "Ask Mia about figures");
        const notice = page.locator(".space-view .held-change");
        await notice.waitFor();
        await expect(notice.locator(".held-change__text").textContent()).resolves.toBe(
          "Your task changes weren't saved. The service refused them.",
        );
        // A read of the Space from the service does not drop it.
        await page.locator(".space-card.is-current .space-card__head").click();
        await page.locator(".space-card.is-current .space-card__head").click();
        await expect(taskRow(page, "Ask Mia about figures").count()).resolves.toBe(1);
        await expect(page.locator(".sync-status__entry--refused").textContent()).resolves.toContain(
          "1 change wasn't saved",
        );
        await page.mouse.move(0, 0);
        await page.screenshot({ path: join(SCREENS, "workspace-refused-change.png") });

        refusing = false;
        await notice.locator("button", { hasText: "Try again" }).click();
        await notice.waitFor({ state: "detached" });
        await expect(page.locator(".sync-status__entry").count()).resolves.toBe(0);
        await page.reload();
        await taskRow(page, "Ask Mia about figures").waitFor();

        refusing = true;
        await addTask(page, "todo", "Will be discarded");
        await notice.locator("button", { hasText: "Discard" }).click();
        await notice.waitFor({ state: "detached" });
        await taskRow(page, "Will be discarded").waitFor({ state: "detached" });
      });

      it("the sidebar says when the service is out of reach and how many changes wait", async () => {
        const page = await signIn();
        await newSpace(page, "Thesis");
        await addTask(page, "todo", "Write the introduction");
        await page.route(`${app.apiBase}/**`, (route) => route.abort("internetdisconnected"));
        await page.context().setOffline(true);
        await addTask(page, "todo", "Offline task");
        await page.locator(".sync-status__entry--offline").waitFor();
        await expect(page.locator(".sync-status__entry").allTextContents()).resolves.toEqual([
          "Offline",
          "1 change waiting",
        ]);
        await expect(page.locator(".space-view .held-change__text").textContent()).resolves.toBe(
          "Your task changes weren't saved. The service couldn't be reached. Trovek tries again when it's back.",
        );
        await page.mouse.move(0, 0);
        await page.screenshot({ path: join(SCREENS, "workspace-offline-status.png") });

        await page.unroute(`${app.apiBase}/**`);
        await page.context().setOffline(false);
        await page.locator(".sync-status__entry").first().waitFor({ state: "detached" });
        await page.reload();
        await taskRow(page, "Offline task").waitFor();
      });
    });

    describe("the Notes tab", () => {
      const noteCard = (page: Page, title: string) =>
        page.locator(".notes-note", {
          has: page.locator(".notes-note__title", { hasText: title }),
        });
      const folderTile = (page: Page, name: string) =>
        page.locator(".notes-folder", { hasText: name });

      async function openNotes(page: Page) {
        await page.click(".tab[data-tab=notes]");
        await page.locator(".notes-panel").waitFor();
      }

      async function addFolder(page: Page, name: string) {
        await page.click(".notes-add");
        await page.click("[role=menuitem] >> text=New Folder");
        await page.keyboard.type(name);
        await page.keyboard.press("Enter");
        await folderTile(page, name).waitFor();
      }

      /** A new note from the Add menu, titled through the service as another device would. */
      async function addNote(page: Page, email: string, title: string, content: string) {
        await openNotes(page);
        await page.click(".notes-add");
        await page.click("[role=menuitem] >> text=New Note");
        const tab = page.locator('.tab[data-tab^="note:"]').last();
        await tab.waitFor();
        const id = ((await tab.getAttribute("data-tab")) as string).slice("note:".length);
        const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
        const service = testClient(app.apiBase, { session, originId: crypto.randomUUID() });
        await service.updateNote(id, { title, content });
        // The note's tab follows the title given elsewhere.
        await page.locator(`.tab[data-tab="note:${id}"]`, { hasText: title }).waitFor();
        return { id, service };
      }

      /** Drags with the pointer, in steps, as a hand would. */
      async function drag(page: Page, from: Locator, to: Locator) {
        const start = (await from.boundingBox())!;
        const end = (await to.boundingBox())!;
        await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2);
        await page.mouse.down();
        await page.mouse.move(end.x + end.width / 2, end.y + end.height / 2, { steps: 8 });
        await page.mouse.up();
      }

      it("makes a folder and a note, moves the note by dragging, and finds it", async () => {
        const email = `notes${++accounts}@example.test`;
        const page = await signIn({ email });
        await newSpace(page, "Thesis");
        await openNotes(page);
        await addFolder(page, "Chapter 2");
        const { id, service } = await addNote(
          page,
          email,
          "Survey plan",
          "<p>Plot the survey results</p>",
        );
        await openNotes(page);
        await noteCard(page, "Survey plan").waitFor();
        await expect(
          noteCard(page, "Survey plan").locator(".notes-note__time").textContent(),
        ).resolves.toBe("just now");

        await drag(page, noteCard(page, "Survey plan"), folderTile(page, "Chapter 2"));
        await noteCard(page, "Survey plan").waitFor({ state: "detached" });
        const folders = await service.listFolders((await service.getNote(id)).space_id as string);
        expect(folders.map((folder) => folder.name)).toEqual(["Chapter 2"]);
        await expect.poll(async () => (await service.getNote(id)).folder_id).toBe(folders[0]?.id);

        await folderTile(page, "Chapter 2").click();
        await noteCard(page, "Survey plan").waitFor();
        await expect(page.locator(".notes-crumbs").innerText()).resolves.toMatch(
          /Notes\s*\/\s*Chapter 2/,
        );

        // Back at the top level, the search finds the note inside the folder and lists no folders.
        await page.click(".notes-crumbs__link >> text=Notes");
        await folderTile(page, "Chapter 2").waitFor();
        await page.fill(".notes-search input", "  SURVEY ");
        await noteCard(page, "Survey plan").waitFor();
        await expect(page.locator(".notes-folder").count()).resolves.toBe(0);
        await page.fill(".notes-search input", "zebra");
        await expect(page.locator(".notes-empty").textContent()).resolves.toBe(
          'Nothing matches "zebra"',
        );
      });

      it("drops a note on a breadcrumb, and a folder only where it is not already", async () => {
        const email = `nest${++accounts}@example.test`;
        const page = await signIn({ email });
        await newSpace(page, "Course");
        await openNotes(page);
        await addFolder(page, "Term 1");
        await folderTile(page, "Term 1").click();
        await addFolder(page, "Week 1");
        await addNote(page, email, "Reading list", "<p>books</p>");
        await openNotes(page);
        await noteCard(page, "Reading list").waitFor();

        const top = page.locator(".notes-crumbs__link", { hasText: "Notes" });
        await drag(page, noteCard(page, "Reading list"), top);
        await noteCard(page, "Reading list").waitFor({ state: "detached" });

        // A folder over itself offers no drop; the top level does.
        const tile = (await folderTile(page, "Week 1").boundingBox())!;
        await page.mouse.move(tile.x + 20, tile.y + tile.height / 2);
        await page.mouse.down();
        await page.mouse.move(tile.x + 60, tile.y + tile.height / 2, { steps: 4 });
        await page.locator(".material-drag-chip").waitFor();
        await expect(folderTile(page, "Week 1").getAttribute("class")).resolves.not.toContain(
          "is-drop-target",
        );
        const crumb = (await top.boundingBox())!;
        await page.mouse.move(crumb.x + crumb.width / 2, crumb.y + crumb.height / 2, {
          steps: 8,
        });
        await expect(top.getAttribute("class")).resolves.toContain("is-drop-target");
        await page.mouse.up();
        await folderTile(page, "Week 1").waitFor({ state: "detached" });
        await top.click();
        await folderTile(page, "Week 1").waitFor();
        await noteCard(page, "Reading list").waitFor();
      });

      it("deletes a folder after asking, and what it held moves to its parent", async () => {
        const email = `fold${++accounts}@example.test`;
        const page = await signIn({ email });
        await newSpace(page, "Lab");
        await openNotes(page);
        await addFolder(page, "Old runs");
        await addFolder(page, "Empty");
        await folderTile(page, "Old runs").click();
        await addFolder(page, "Run 7");
        await addNote(page, email, "Run 3", "<p>ok</p>");
        await openNotes(page);
        await page.click(".notes-crumbs__link >> text=Notes");

        await folderTile(page, "Empty").hover();
        await folderTile(page, "Empty").locator("[aria-label='Delete folder']").click();
        const dialog = page.locator("[role=alertdialog]");
        await expect(dialog.locator(".dialog__title").textContent()).resolves.toBe(
          "Delete this folder?",
        );
        await expect(dialog.locator(".dialog__detail").count()).resolves.toBe(0);
        await dialog.locator("button >> text=Cancel").click();

        await folderTile(page, "Old runs").hover();
        await folderTile(page, "Old runs").locator("[aria-label='Delete folder']").click();
        await expect(dialog.locator(".dialog__detail").textContent()).resolves.toBe(
          "What's inside moves to Notes.",
        );
        await page.screenshot({ path: join(SCREENS, "notes-delete-folder.png") });
        await dialog.locator("button >> text=Delete").click();
        await folderTile(page, "Old runs").waitFor({ state: "detached" });
        await folderTile(page, "Run 7").waitFor();
        await noteCard(page, "Run 3").waitFor();
        await expect(folderTile(page, "Empty").count()).resolves.toBe(1);
      });

      it("a long folder shows its notes a page at a time, and the keyboard walks on past the first", async () => {
        const email = `long${++accounts}@example.test`;
        const page = await signIn({ email });
        const spaceId = await newSpace(page, "Archive");
        const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
        const service = testClient(app.apiBase, { session, originId: crypto.randomUUID() });
        const total = 150;
        // Oldest first, so the list (newest first) reads Entry 150 down to Entry 1.
        for (let i = 1; i <= total; i++) {
          await service.createNote({
            id: crypto.randomUUID(),
            space_id: spaceId,
            title: `Entry ${i}`,
            content: `<p>Entry ${i}</p>`,
          });
        }
        await page.reload();
        await openNotes(page);
        await page.click(".segmented button >> text=List");
        await noteCard(page, "Entry 150").waitFor();
        const shown = () => page.locator(".notes-note").count();
        // A screen and a screen ahead, not the whole folder.
        await expect.poll(shown).toBeGreaterThan(24);
        expect(await shown()).toBeLessThan(total);

        // Tab goes card, its delete button, next card: a hundred cards on, past what was shown.
        await noteCard(page, "Entry 150").focus();
        for (let i = 0; i < 200; i++) await page.keyboard.press("Tab");
        await expect(
          page.evaluate(() => document.activeElement?.getAttribute("aria-label")),
        ).resolves.toBe("Entry 50");
        await expect.poll(shown).toBeGreaterThan(100);

        // Scrolling to the end brings the rest.
        await expect
          .poll(async () => {
            await page
              .locator(".notes-items")
              .evaluate((items) => (items.scrollTop = items.scrollHeight));
            return shown();
          })
          .toBe(total);
        await page.locator(".notes-note[aria-label='Entry 1']").waitFor();
      });

      it("a search among 10,000 notes shows what it found, each with its first page", async () => {
        const email = `many${++accounts}@example.test`;
        const page = await signIn({ email });
        const spaceId = await newSpace(page, "Field notes");
        const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
        const service = testClient(app.apiBase, { session, originId: crypto.randomUUID() });
        // Three notes name the barnacle, in a long text and a short one; the rest never do.
        const finds = new Map([
          [
            "Tide pools",
            `<h1>Tide pools</h1><p>A barnacle colony.</p>${"<p>Low tide.</p>".repeat(800)}`,
          ],
          ["Rock survey", "<p>Count each <b>barnacle</b> on the north rock.</p>"],
          ["Shore walk", "<ul><li><p>Mussels</p></li><li><p>Barnacles</p></li></ul>"],
        ]);
        const rows = [...finds].map(([title, content]) => ({ title, content }));
        for (let i = rows.length; i < 10_000; i++)
          rows.push({ title: `Log ${i}`, content: `<p>Log ${i}: wind and sand.</p>` });
        for (let i = 0; i < rows.length; i += 50) {
          await Promise.all(
            rows
              .slice(i, i + 50)
              .map((row) =>
                service.createNote({ id: crypto.randomUUID(), space_id: spaceId, ...row }),
              ),
          );
        }
        await page.reload();
        await openNotes(page);
        await page.fill(".notes-search input", "barnacle");
        await noteCard(page, "Shore walk").waitFor();
        const titles = await page.locator(".notes-note__title").allTextContents();
        expect(titles.sort()).toEqual([...finds.keys()].sort());
        // Each miniature is the beginning of that note's own text.
        for (const [title, start] of [
          ["Tide pools", "Tide poolsA barnacle colony.Low tide."],
          ["Rock survey", "Count each barnacle on the north rock."],
          ["Shore walk", "MusselsBarnacles"],
        ]) {
          const sheet = noteCard(page, title as string).locator(".notes-note__sheet");
          await expect(sheet.textContent()).resolves.toMatch(new RegExp(`^${start}`));
        }
        await page.mouse.move(0, 0);
        await page.screenshot({ path: join(SCREENS, "notes-search-10000.png") });
      }, 600_000);

      it.each(THEMES.map((theme) => [theme.label, theme.value]))(
        "%s: grid and list",
        async (label, value) => {
          const email = `look${++accounts}@example.test`;
          const page = await signIn({ theme: value, email });
          await newSpace(page, "Thesis");
          await openNotes(page);
          await addFolder(page, "Chapter 10");
          await addFolder(page, "Chapter 2");
          await addNote(
            page,
            email,
            "Survey plan",
            "<h1>Survey plan</h1><p>Plot the <b>survey results</b> by week.</p>" +
              '<ol><li><p>Collect</p></li><li data-indent="1"><p>Clean</p></li><li><p>Plot</p></li></ol>',
          );
          await addNote(
            page,
            email,
            "Reading list",
            "<p>Knuth, Dijkstra, Hoare.</p><ul><li><p>Vol. 1</p></li></ul>",
          );
          await openNotes(page);
          await noteCard(page, "Reading list").waitFor();
          await page.mouse.move(0, 0);
          await page.screenshot({ path: join(SCREENS, `notes-${label}-grid.png`) });
          await page.click(".segmented button >> text=List");
          await page.locator(".notes-items--list").waitFor();
          await page.screenshot({ path: join(SCREENS, `notes-${label}-list.png`) });
          await folderTile(page, "Chapter 2").click();
          await page.click(".notes-add");
          await page.locator("[role=menu]").waitFor();
          await page.screenshot({ path: join(SCREENS, `notes-${label}-folder-add.png`) });
          await page.keyboard.press("Escape");
          // A note opened from its card: the header, the toolbar and the pages of its text. (Its
          // first tab, opened empty, does not follow the text given elsewhere: that is following
          // another device, still to come.)
          await page.locator('.tab:has-text("Survey plan") .tab__close').click();
          await page.click('.tab >> text="Notes"');
          await page.locator('.tab:has-text("Survey plan")').waitFor({ state: "detached" });
          await page.click(".notes-crumbs__link >> text=Notes");
          await noteCard(page, "Survey plan").click();
          await page.locator(".bp-paged >> visible=true").waitFor();
          await page.mouse.move(0, 0);
          await page.screenshot({ path: join(SCREENS, `notes-${label}-note.png`) });
        },
      );
    });

    describe("how it looks", () => {
      it.each(THEMES.map((theme) => [theme.label, theme.value]))(
        "%s: each step of the guide, and each section of Settings",
        async (label, value) => {
          const page = await signIn({ theme: value, reducedMotion: true });
          const next = page.locator(".guide__buttons .button--primary");
          for (let step = 1; ; step += 1) {
            await page.screenshot({ path: join(SCREENS, `guide-${label}-${step}.png`) });
            if ((await next.textContent()) === "Done") break;
            await next.click();
          }
          await next.click();
          await page.click("#open-settings");
          for (const section of ["Account", "General", "Connections"]) {
            await page.locator(".settings__section", { hasText: section }).click();
            await page.mouse.move(0, 0);
            await page.screenshot({ path: join(SCREENS, `settings-${label}-${section}.png`) });
          }
          await page.getByRole("searchbox", { name: "Search settings" }).fill("account");
          await page.screenshot({ path: join(SCREENS, `settings-${label}-search.png`) });
        },
      );

      it.each(THEMES.map((theme) => [theme.label, theme.value]))(
        "%s: List, Board and a split layout",
        async (label, value) => {
          const page = await signIn({ theme: value });
          await newSpace(page, "Course notes");
          await newSpace(page, "Thesis");
          await addTask(page, "todo", "Write the introduction");
          await addTask(page, "todo", "Collect references from the library");
          await addTask(page, "progress", "Draft chapter two");
          await addTask(page, "progress", "Plot the survey results");
          await taskRow(page, "Collect references from the library")
            .locator(".tasks-priority")
            .click();
          await page.keyboard.press("ArrowDown");
          await page.keyboard.press("End");
          await page.keyboard.press("ArrowUp");
          await page.keyboard.press("Enter");
          await taskRow(page, "Plot the survey results").locator(".tasks-check").click();
          await page.click(".tasks-section--done .tasks-section__toggle");
          await page.mouse.move(0, 0);
          await page.screenshot({ path: join(SCREENS, `workspace-${label}-list.png`) });

          await page.click(".segmented button >> text=Board");
          await page.locator(".tasks-board").waitFor();
          await page.screenshot({ path: join(SCREENS, `workspace-${label}-board.png`) });

          const content = (await page.locator(".pane__content").boundingBox())!;
          await page.dragAndDrop(".tab[data-tab=notes]", ".pane__content", {
            targetPosition: { x: content.width - 20, y: content.height / 2 },
          });
          await page.click(".tab[data-tab=shortcuts]");
          await page
            .locator(".tab[data-tab=shortcuts]")
            .dragTo(page.locator(".pane").first().locator(".pane__content"), {
              targetPosition: { x: 200, y: content.height - 20 },
            });
          await page.locator(".split--column").waitFor();
          await page.click(".tab[data-tab=todo]");
          await page.mouse.move(0, 0);
          await page.screenshot({ path: join(SCREENS, `workspace-${label}-split.png`) });

          await page.click(".sidebar__collapse");
          await page.screenshot({ path: join(SCREENS, `workspace-${label}-collapsed.png`) });
        },
      );
    });
  },
);
