// Debian's Chromium with unpacked extensions loaded, headless, in a fresh profile, reached over
// the DevTools protocol (through Playwright's CDP connection) so tests can evaluate code in an
// extension's service worker or in a page.
import type { ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium, type Browser, type BrowserContext, type Worker } from "playwright-core";
import { Processes, repoRoot, waitFor } from "./processes.ts";

/** The companion extension's folder and the identifiers it may have. */
export const extensionDir = path.join(repoRoot, "extension");
export const extensionIds: string[] = JSON.parse(
  readFileSync(path.join(extensionDir, "identity.json"), "utf8"),
).ids;

export class ExtensionBrowser {
  constructor(
    readonly browser: Browser,
    readonly context: BrowserContext,
    private readonly main: ChildProcess,
    private readonly processes: Processes,
    private readonly profile: string,
  ) {}

  /** The running service worker whose script is `script` of the extension with id `id`, or of
   * any extension when id is omitted. */
  worker(script: string, id?: string): Promise<Worker> {
    return waitFor(`the service worker ${script}`, async () =>
      this.context.serviceWorkers().find((w) => {
        const url = new URL(w.url());
        return url.pathname === `/${script}` && (id === undefined || url.host === id);
      }),
    );
  }

  output(): string {
    return this.processes.report();
  }

  async stop() {
    // Closed as a user closes it, so that it is done with its profile when it exits.
    const exited = new Promise((resolve) => this.main.once("exit", resolve));
    if (this.main.exitCode === null && this.main.signalCode === null) {
      const session = await this.browser.newBrowserCDPSession().catch(() => null);
      await session?.send("Browser.close").catch(() => {});
      await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
    }
    await this.browser.close().catch(() => {});
    await this.processes.stopAll();
    removeProfile(this.profile);
  }
}

function removeProfile(profile: string) {
  rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

export async function launchChromium(extensions: string[]): Promise<ExtensionBrowser> {
  const profile = mkdtempSync(path.join(tmpdir(), "trovek-chromium-"));
  const processes = new Processes();
  try {
    const main = processes.start(
      "/usr/bin/chromium",
      [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        `--user-data-dir=${profile}`,
        "--remote-debugging-port=0", // the port it takes is written into the profile
        `--load-extension=${extensions.join(",")}`,
        "about:blank",
      ],
      process.env,
      "chromium",
    );
    const portFile = path.join(profile, "DevToolsActivePort");
    const port = await waitFor("Chromium's DevTools port", async () =>
      existsSync(portFile) ? readFileSync(portFile, "utf8").split("\n")[0] : null,
    );
    const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    return new ExtensionBrowser(browser, browser.contexts()[0]!, main, processes, profile);
  } catch (e) {
    await processes.stopAll();
    removeProfile(profile);
    throw e;
  }
}
