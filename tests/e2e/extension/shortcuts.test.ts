// The Shortcuts tab of the real app opening a saved window: one tab at a time through the
// system's opener while no extension answers, and as one window of tabs grouped by name once
// the extension runs in Chromium. Every page opened is served on loopback by the test.
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { Worker } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Device } from "../harness/account.ts";
import { extensionDir, launchChromium, type ExtensionBrowser } from "../harness/chromium.ts";
import type { Desktop } from "../harness/desktop.ts";
import { serviceAndDesktop } from "../harness/fixtures.ts";
import { waitFor } from "../harness/processes.ts";
import { Workspace } from "../workspace/workspace-page.ts";
import { windowWith } from "./browser-windows.ts";
import { Pages } from "./pages.ts";

const probeDir = path.join(import.meta.dirname, "probe");
const SCREENS = path.join(import.meta.dirname, "..", "test-results", "screens");

// Stand-ins for the browsers the app may wake, so that waking one never starts a real browser
// on the test's display.
function fakeBrowsers(dir: string): string {
  const bin = path.join(dir, "bin");
  mkdirSync(bin, { recursive: true });
  for (const name of ["google-chrome", "chromium"]) {
    writeFileSync(path.join(bin, name), "#!/bin/sh\n");
    chmodSync(path.join(bin, name), 0o755);
  }
  return bin;
}

describe("the Shortcuts tab through the relay", () => {
  const started = serviceAndDesktop();
  let pages: Pages;
  let device: Device;
  let app: Desktop;
  let page: Workspace;
  let links: string[];

  beforeAll(async () => {
    pages = await Pages.start();
    device = new Device(started.desktop);
    app = await device.launch({
      PATH: `${fakeBrowsers(device.dataHome)}:${process.env.PATH ?? ""}`,
    });
    await device.signIn(app, { email: "lin@example.com", name: "Lin Reader" });
    page = new Workspace(app);
    await page.finishGuide();
    await page.newSpace("Research");
    await page.openShortcuts();
    await page.addShortcutWindow("Reading list");
    await page.addShortcutGroup("Reading list", "Papers");
    links = ["home", "paper-one", "paper-two"].map((name) => pages.url(name));
    await page.addShortcut("Reading list", "All Tabs", links[0]!);
    await page.addShortcut("Reading list", "Papers", links[1]!);
    await page.addShortcut("Reading list", "Papers", links[2]!);
  }, 120_000);
  afterAll(async () => {
    await app?.stop();
    await pages?.stop();
  });

  it("without the extension opens the tabs one by one and says how many", async () => {
    const before = device.recorder.urls().length;
    await page.openShortcutWindow("Reading list");
    // The app first wakes a browser and waits for the extension, up to ten seconds.
    expect(await page.text(".shortcuts-nudge")).toContain("Opened 3 tabs separately.");
    expect(device.recorder.urls().slice(before)).toEqual(links);
    // For people to look at: the real window with the saved window and the banner.
    mkdirSync(SCREENS, { recursive: true });
    await app.screenshot(path.join(SCREENS, "shortcuts-opened-separately.png"));
  }, 60_000);

  describe("with the extension in Chromium", () => {
    let chromium: ExtensionBrowser;
    let probe: Worker;
    beforeAll(async () => {
      chromium = await launchChromium([extensionDir, probeDir]);
      probe = await chromium.worker("probe-worker.js");
    });
    afterAll(async () => {
      await chromium?.stop();
    });

    it("opens the saved window as one window of tabs grouped by name", async () => {
      // The app handed the relay the account's secret at sign-in; the extension keeps trying,
      // at most 30 seconds between rounds.
      expect(await app.invoke("relay_wait_connected", { timeoutMs: 45_000 })).toBe(true);
      const before = device.recorder.urls().length;
      await page.openShortcutWindow("Reading list");
      const opened = await waitFor("the grouped window", () => windowWith(probe, links[0]!));
      expect(opened.tabs).toEqual([
        { url: links[0], group: null },
        { url: links[1], group: "Papers" },
        { url: links[2], group: "Papers" },
      ]);
      expect(device.recorder.urls().length).toBe(before);
    }, 90_000);
  });
});
