// Signing in end to end: the real app, the real reference service, the Secret Service in the
// app's own D-Bus session, and a real browser on the service's sign-in page.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { urlRecorder } from "../harness/account.ts";
import { signInInBrowser } from "../harness/browser.ts";
import { launchDesktop, type Desktop } from "../harness/desktop.ts";
import { alive, waitFor } from "../harness/processes.ts";
import { startService, type Service } from "../harness/service.ts";
import { startDesktopSession, storedSecret, type DesktopSession } from "../harness/session.ts";
import { pressKeys } from "../harness/x11.ts";

const SESSION_SECRET = "trovek-auth";

// The name the signed-in root shows for the account. (Read from the page: WebDriver's visible
// text leaves out a flex item that may be cut off with an ellipsis.)
const userName = (app: Desktop) =>
  app.session.run<string | null>(
    "return document.querySelector('#app-root .sidebar__user-name')?.textContent ?? null;",
  );

describe("signing in", () => {
  let service: Service;
  let desktop: DesktopSession;
  const dataHome = mkdtempSync(path.join(tmpdir(), "trovek-signin-"));
  // The app hands the sign-in address to this recorder instead of launching a browser.
  const recorder = urlRecorder(dataHome);
  const openedUrls = recorder.urls;
  const launch = () =>
    launchDesktop({ session: desktop, dataHome, env: { TROVEK_URL_OPENER: recorder.opener } });

  beforeAll(async () => {
    [service, desktop] = await Promise.all([
      startService(),
      startDesktopSession({ keyring: true }),
    ]);
  });
  afterAll(async () => {
    await desktop?.stop();
    await service?.stop();
  });

  it("signs in through the browser, stays signed in after a restart, and signs out", async () => {
    let app: Desktop | null = await launch();
    try {
      await app.click("#continue-google");
      const url = await waitFor("the sign-in address", async () => openedUrls().at(-1));
      expect(url).toMatch(/^http:\/\/127\.0\.0\.1:8787\/auth\/v1\/authorize\?/);
      expect(new URL(url).searchParams.get("redirect_to")).toMatch(
        /^http:\/\/(localhost|127\.0\.0\.1):1421/,
      );

      await signInInBrowser(url, { email: "ada@example.com", name: "Ada Lovelace" });
      await waitFor("the signed-in root", () => app!.session.exists("#app-root"));
      expect(await userName(app)).toBe("Ada Lovelace");
      expect(await storedSecret(desktop, SESSION_SECRET)).toContain("access_token");

      const main = (await app.window("main"))!;
      await pressKeys(main.id, "ctrl+q");
      await waitFor("the app to quit", async () => !alive(app!.pid));
      await app.stop();
      app = null;

      app = await launch();
      await waitFor("the signed-in root after a restart", () => app!.session.exists("#app-root"));
      expect(await userName(app)).toBe("Ada Lovelace");

      await app.click("#sign-out");
      await waitFor("the sign-in screen", () => app!.session.exists("#continue-google"), 20_000);
      expect(await storedSecret(desktop, SESSION_SECRET)).toBeNull();
    } finally {
      await app?.stop();
    }
  });

  it("starting over while waiting for the browser shows no error", async () => {
    const app = await launch();
    try {
      await app.click("#continue-google");
      await waitFor("the sign-in address", async () => openedUrls().length > 0);
      await app.click("#start-over");
      await waitFor("the sign-in screen again", () => app.session.exists("#continue-google"));
      const error = (await app.session.exists("#signin-error"))
        ? (await app.session.text(await app.session.find("#signin-error"))).trim()
        : "";
      expect(error).toBe("");
    } finally {
      await app.stop();
    }
  });
});
