// Signing in end to end: the real app, the real reference service, the Secret Service in the
// app's own D-Bus session, and a real browser on the service's sign-in page.
import { mkdtempSync, readFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { urlRecorder } from "../harness/account.ts";
import { signInInBrowser } from "../harness/browser.ts";
import { launchDesktop, type Desktop } from "../harness/desktop.ts";
import { waitFor } from "../harness/processes.ts";
import { serviceAndDesktop } from "../harness/fixtures.ts";
import { storedSecret } from "../harness/session.ts";

const SESSION_SECRET = "trovek-auth";

// The name the signed-in root shows for the account. (Read from the page: WebDriver's visible
// text leaves out a flex item that may be cut off with an ellipsis.)
const userName = (app: Desktop) =>
  app.session.run<string | null>(
    "return document.querySelector('#app-root .sidebar__user-name')?.textContent ?? null;",
  );

// The sign-in button as the user sees it.
const googleButton = (app: Desktop) =>
  app.session.run<{ disabled: boolean; text: string } | null>(`
    const button = document.querySelector("#continue-google");
    return button && { disabled: button.disabled, text: button.textContent.trim() };
  `);

// Whether something takes connections on the loopback sign-in port.
const loopbackListening = () =>
  new Promise<boolean>((resolve) => {
    const socket = connect({ host: "127.0.0.1", port: 1421 });
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });

// The identifiers of the reminders the host keeps, earliest first.
const pendingReminders = (app: Desktop): string[] => {
  const kept = JSON.parse(readFileSync(path.join(app.dataDir, "pending-alerts.json"), "utf8")) as {
    pending: { id: string }[];
  };
  return kept.pending.map((entry) => entry.id);
};

describe("signing in", () => {
  const started = serviceAndDesktop();
  const dataHome = mkdtempSync(path.join(tmpdir(), "trovek-signin-"));
  // The app hands the sign-in address to this recorder instead of launching a browser.
  const recorder = urlRecorder(dataHome);
  const openedUrls = recorder.urls;
  const launch = () =>
    launchDesktop({
      session: started.desktop,
      dataHome,
      env: { TROVEK_URL_OPENER: recorder.opener },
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
      expect(await storedSecret(started.desktop, SESSION_SECRET)).toContain("access_token");
      // A snoozed reminder of the account waits in the host. (Planned ones are the page's: it
      // schedules them again from the calendar whenever it starts.)
      const reminder = (key: string) => ({
        key,
        fireAt: Date.now() + 3_600_000,
        title: "Standup",
        body: "Starts at 9:30 AM",
        kind: "event",
        payload: JSON.stringify({ key }),
      });
      await app.invoke("alerts_snooze", { alert: reminder("review"), minutes: 30 });

      await app.quit();
      app = null;

      app = await launch();
      await waitFor("the signed-in root after a restart", () => app!.session.exists("#app-root"));
      expect(await userName(app)).toBe("Ada Lovelace");
      expect(pendingReminders(app)).toEqual([expect.stringMatching(/^review\|snooze\|/)]);

      await app.click("#open-settings");
      await app.click("#sign-out");
      await waitFor("the sign-in screen", () => app!.session.exists("#continue-google"), 20_000);
      expect(await storedSecret(started.desktop, SESSION_SECRET)).toBeNull();
      // Signing out takes every reminder of the account away.
      await waitFor("the reminders to go", async () => pendingReminders(app!).length === 0);
    } finally {
      await app?.stop();
    }
  });

  it("starting over while waiting shows no error and frees the port for the next sign-in", async () => {
    const app = await launch();
    try {
      const before = openedUrls().length;
      await app.click("#continue-google");
      await waitFor("the sign-in address", async () => openedUrls().length > before);
      expect(await googleButton(app)).toEqual({
        disabled: true,
        text: "Waiting for your browser…",
      });
      expect(await loopbackListening()).toBe(true);

      await app.click("#start-over");
      expect(
        await waitFor("the button to come back", async () => {
          const button = await googleButton(app);
          return button?.disabled === false && button;
        }),
      ).toEqual({ disabled: false, text: "Continue with Google" });
      expect(await app.session.exists("#signin-error")).toBe(false);
      await waitFor("the listener to let go of the port", async () => !(await loopbackListening()));

      // A new listener takes the port.
      await app.click("#continue-google");
      const url = await waitFor("a second sign-in address", async () => openedUrls()[before + 1]);
      const answer = await signInInBrowser(url, {
        email: "grace@example.com",
        name: "Grace Hopper",
      });
      expect(answer).toContain("Signed in to Trovek");
      await waitFor("the signed-in root", () => app.session.exists("#app-root"));
      expect(await userName(app)).toBe("Grace Hopper");
    } finally {
      await app.stop();
    }
  }, 120_000); // two sign-ins, one through a real browser
});
