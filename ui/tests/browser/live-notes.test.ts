// One note open on two pages of one account, in Chromium against the real reference service:
// the text typed on one streams to the other, the edit lease passes between them, and what
// becomes of text typed on both while the service is out of reach.
// Needs the service executable in TROVEK_SERVICE_BIN.

import { join } from "node:path";
import type { BrowserContext, Locator, Page, WebSocketRoute } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";
import { testClient } from "../support/api-client.ts";
import { signIn as signInByCode } from "../support/reference-service.ts";
import { appWithService, signInOnServicePage, SCREENS } from "./harness.ts";

const SERVICE_BIN = process.env["TROVEK_SERVICE_BIN"];

const SEED = "<p>First paragraph</p><p>Second paragraph</p><p>Third paragraph</p>";

/** A page of the app with a switch that cuts it off from the service: requests and socket. */
interface Device {
  page: Page;
  offline(): Promise<void>;
  online(): Promise<void>;
}

describe.skipIf(!SERVICE_BIN)(
  "a note open on two pages of one account",
  { timeout: 120_000 },
  () => {
    const app = appWithService(SERVICE_BIN as string, "trovek-live-notes-");
    let contexts: BrowserContext[] = [];
    let accounts = 0;

    afterEach(async () => {
      await Promise.all(contexts.map((context) => context.close()));
      contexts = [];
    });

    // The live socket goes through a route so that going offline can close it: Chromium's own
    // offline switch leaves open sockets alone.
    async function cutOff(context: BrowserContext) {
      const apiHost = new URL(app.apiBase).host;
      let reachable = true;
      const open = new Set<WebSocketRoute>();
      await context.routeWebSocket(
        (url) => url.host === apiHost,
        (socket) => {
          if (!reachable) {
            void socket.close();
            return;
          }
          const server = socket.connectToServer();
          open.add(socket);
          socket.onClose(() => {
            open.delete(socket);
            void server.close();
          });
        },
      );
      return {
        async offline() {
          reachable = false;
          await context.route(`${app.apiBase}/**`, (route) => route.abort("internetdisconnected"));
          await Promise.all([...open].map((socket) => socket.close()));
        },
        async online() {
          reachable = true;
          await context.unroute(`${app.apiBase}/**`);
        },
      };
    }

    async function signIn(email: string): Promise<Device> {
      const context = await app.browser.newContext({ viewport: { width: 1280, height: 800 } });
      contexts.push(context);
      const network = await cutOff(context);
      const page = await context.newPage();
      page.on("pageerror", (error) => {
        throw error;
      });
      await signInOnServicePage(page, app.origin, email);
      return { page, ...network };
    }

    async function openNotes(page: Page) {
      await page.click(".tab[data-tab=notes]");
      await page.locator(".notes-panel").waitFor();
    }

    /**
     * Two pages of a new account with one note open on both, its text given through the service
     * as another device would; with a client of the service for the account.
     */
    async function noteOnTwoPages() {
      const email = `live${++accounts}@example.test`;
      const first = await signIn(email);
      await first.page.click(".sidebar__new");
      await first.page.fill(".sidebar__new-input", "Thesis");
      await first.page.press(".sidebar__new-input", "Enter");
      await first.page.waitForURL(/\/space\/[0-9a-f-]{36}$/);
      await openNotes(first.page);
      await first.page.click(".notes-add");
      await first.page.click("[role=menuitem] >> text=New Note");
      const tab = first.page.locator('.tab[data-tab^="note:"]').last();
      await tab.waitFor();
      const id = ((await tab.getAttribute("data-tab")) as string).slice("note:".length);
      const session = await signInByCode({ url: app.apiBase, anonKey: app.anonKey }, email);
      const service = testClient(app.apiBase, { session, originId: crypto.randomUUID() });
      await service.updateNote(id, { title: "Plan", content: SEED });
      await paragraph(first.page, 3).getByText("Third paragraph").waitFor();

      const second = await signIn(email);
      await second.page.goto(first.page.url());
      await openNotes(second.page);
      await second.page
        .locator(".notes-note", {
          has: second.page.locator(".notes-note__title", { hasText: "Plan" }),
        })
        .click();
      await paragraph(second.page, 3).getByText("Third paragraph").waitFor();
      return { first, second, service, id };
    }

    const paragraph = (page: Page, n: number): Locator =>
      page.locator(`.ProseMirror > p:nth-of-type(${n})`);
    const paragraphs = (page: Page) => page.locator(".ProseMirror > p").allTextContents();
    const elsewhere = (page: Page) => page.locator(".note-header__elsewhere");
    const status = (page: Page) => page.locator(".note-header__status");

    /** Puts the caret at the end of the paragraph and types there. */
    async function typeAtEnd(page: Page, n: number, text: string) {
      await paragraph(page, n).click();
      await page.keyboard.press("End");
      await page.keyboard.type(text);
    }

    it("typing on one shows on the other; the lease passes when its holder is idle or asked", async () => {
      const { first, second } = await noteOnTwoPages();

      await typeAtEnd(first.page, 1, " alpha");
      await paragraph(second.page, 1).getByText("First paragraph alpha").waitFor();
      await expect(elsewhere(second.page).textContent()).resolves.toBe("Editing on another device");
      await expect(elsewhere(first.page).count()).resolves.toBe(0);
      await second.page.mouse.move(0, 0);
      await second.page.screenshot({ path: join(SCREENS, "live-notes-following.png") });

      // Three seconds after its last keystroke the first gives the lease back; the second's
      // keystroke takes it and its text reaches the first.
      await elsewhere(second.page).waitFor({ state: "detached" });
      await typeAtEnd(second.page, 2, " beta");
      await paragraph(first.page, 2).getByText("Second paragraph beta").waitFor();
      await expect(elsewhere(first.page).textContent()).resolves.toBe("Editing on another device");

      // A keystroke while the second holds the lease changes nothing; it asks the second to hand
      // the lease over, which it does once its text is saved.
      await second.page.keyboard.type("!");
      await typeAtEnd(first.page, 3, "Z");
      await expect(paragraph(first.page, 3).textContent()).resolves.toBe("Third paragraph");
      await elsewhere(first.page).waitFor({ state: "detached" });
      await elsewhere(second.page).waitFor();
      await first.page.keyboard.press("End");
      await first.page.keyboard.type(" gamma");
      await paragraph(second.page, 3).getByText("Third paragraph gamma").waitFor();
      const shown = ["First paragraph alpha", "Second paragraph beta!", "Third paragraph gamma"];
      await expect(paragraphs(first.page)).resolves.toEqual(shown);
      await expect(paragraphs(second.page)).resolves.toEqual(shown);
    });

    it("offline, each page keeps its own text and tries again; back online both show the text saved last", async () => {
      const { first, second, service, id } = await noteOnTwoPages();
      await first.offline();
      await second.offline();

      // Without the service nobody can be known to hold the lease: both type.
      await typeAtEnd(first.page, 1, " from the first");
      await typeAtEnd(first.page, 2, " clash one");
      await typeAtEnd(second.page, 3, " from the second");
      await typeAtEnd(second.page, 2, " clash two");
      const firstText = [
        "First paragraph from the first",
        "Second paragraph clash one",
        "Third paragraph",
      ];
      const secondText = [
        "First paragraph",
        "Second paragraph clash two",
        "Third paragraph from the second",
      ];
      await status(first.page).getByText("Not saved yet").waitFor();
      await status(second.page).getByText("Not saved yet").waitFor();
      await expect(paragraphs(first.page)).resolves.toEqual(firstText);
      await expect(paragraphs(second.page)).resolves.toEqual(secondText);
      await first.page.mouse.move(0, 0);
      await first.page.screenshot({ path: join(SCREENS, "live-notes-offline.png") });

      // A page without a local copy has no base to merge on: the saver sends its text when the
      // service is back, and whichever text the service took last is what both pages show.
      await first.online();
      await second.online();
      const saved = { timeout: 60_000 };
      await status(first.page).getByText("Saved", { exact: true }).waitFor(saved);
      await status(second.page).getByText("Saved", { exact: true }).waitFor(saved);
      await expect
        .poll(async () => {
          const [one, two] = await Promise.all([paragraphs(first.page), paragraphs(second.page)]);
          return JSON.stringify(one) === JSON.stringify(two) ? one : null;
        }, saved)
        .not.toBeNull();
      const converged = await paragraphs(first.page);
      expect([firstText, secondText]).toContainEqual(converged);
      const stored = (await service.getNote(id)).content as string;
      for (const text of converged) expect(stored).toContain(`<p>${text}</p>`);
      await second.page.mouse.move(0, 0);
      await second.page.screenshot({ path: join(SCREENS, "live-notes-back-online.png") });
    });
  },
);
