// A desktop app signed in to an account of the test service: the app hands its sign-in address
// to a recorder instead of the system's browser, and a real browser plays the user.
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { signInInBrowser } from "./browser.ts";
import { launchDesktop, type Desktop } from "./desktop.ts";
import { waitFor } from "./processes.ts";
import type { DesktopSession } from "./session.ts";

export interface UrlRecorder {
  // The program to name in TROVEK_URL_OPENER.
  opener: string;
  urls(): string[];
}

export function urlRecorder(dir: string): UrlRecorder {
  const opened = path.join(dir, "opened.txt");
  const opener = path.join(dir, "opener");
  writeFileSync(opener, `#!/bin/sh\necho "$1" >> ${opened}\n`);
  chmodSync(opener, 0o755);
  return {
    opener,
    urls: () =>
      existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : [],
  };
}

// One device: its own desktop session (and keyring) and its own data folder, so two of them
// are two installations of the app.
export class Device {
  readonly dataHome = mkdtempSync(path.join(tmpdir(), "trovek-device-"));
  readonly recorder = urlRecorder(this.dataHome);

  constructor(readonly session: DesktopSession) {}

  launch(env: Record<string, string> = {}): Promise<Desktop> {
    return launchDesktop({
      session: this.session,
      dataHome: this.dataHome,
      env: { ...env, TROVEK_URL_OPENER: this.recorder.opener },
    });
  }

  // Signs the running app in, the user being a real browser unless told otherwise; answers once
  // the workspace shows.
  async signIn(
    app: Desktop,
    person: { email: string; name: string },
    user: (
      url: string,
      person: { email: string; name: string },
    ) => Promise<string> = signInInBrowser,
  ): Promise<void> {
    const before = this.recorder.urls().length;
    await app.click("#continue-google");
    const url = await waitFor("the sign-in address", async () => this.recorder.urls()[before]);
    await user(url, person);
    await waitFor("the workspace", () => app.session.exists(".workspace"));
  }
}
