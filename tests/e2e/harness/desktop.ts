// Starts the real desktop app under WebDriver: WebKitWebDriver on a free port, in a private
// desktop session, and a WebDriver session whose browser is the built `trovek` binary with
// --automation.
import { chmodSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { onTestFailed } from "vitest";
import { alive, buildDir, freePort, Processes, run, tryRun, waitFor } from "./processes.ts";
import { startDesktopSession, type DesktopSession } from "./session.ts";
import { newSession, type Session } from "./webdriver.ts";
import { pressKeys, windowByRole, type WindowInfo } from "./x11.ts";

export const appBinary = path.join(buildDir, "host", "trovek");

export interface LaunchOptions {
  binary?: string; // the app to start; the built one by default
  session?: DesktopSession; // shared with later launches (the keyring survives); a fresh one by default
  dataHome?: string; // XDG_DATA_HOME of the app; a fresh folder by default
  env?: Record<string, string>;
}

export class Desktop {
  constructor(
    readonly session: Session,
    readonly pid: number,
    readonly dataHome: string,
    readonly env: NodeJS.ProcessEnv,
    private readonly processes: Processes,
    private readonly ownSession: DesktopSession | null,
  ) {}

  get dataDir() {
    return path.join(this.dataHome, "com.trovek.app");
  }

  window(label: "main" | "back-pill"): Promise<WindowInfo | null> {
    return windowByRole(this.pid, label);
  }

  // Calls a host command from the page; the result travels as JSON text, so it arrives exactly as
  // the page saw it.
  async invoke<T = unknown>(command: string, args: object = {}): Promise<T> {
    const text = await this.session.run<string | null>(
      "return JSON.stringify(await window.__TROVEK__.invoke(args[0], args[1])) ?? null;",
      command,
      args,
    );
    return (text === null ? undefined : JSON.parse(text)) as T;
  }

  // Takes the page's own content out of its document, leaving the command channel in place:
  // the sign-in screen's background repaints the whole window every frame, and without
  // compositing that painting holds the very threads a command passes through. Benchmarks of
  // the channel and the store run on a page at rest, as the workspace is when nothing moves.
  async quiet(): Promise<void> {
    await this.session.run(`
      document.getElementById("root")?.remove();
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    `);
  }

  // The main window as the X server shows it, as PNG. (WebDriver's own screenshot never
  // completes without compositing, which the app chooses on machines without a GPU.)
  async screenshot(file: string): Promise<void> {
    // Two frames later the page as it is now has reached the window, composited or not.
    await this.session.run(
      "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));",
    );
    const main = await this.window("main");
    if (!main) throw new Error("the main window is not there");
    await run("import", ["-window", main.id, file]);
  }

  // A test that fails with the app launched tells whether the app ended on its own and what
  // WebDriver and the app last printed (the app's output goes through WebKitWebDriver).
  reportOnFailure() {
    try {
      onTestFailed(() => {
        const state = this.endedAs ?? (alive(this.pid) ? "is running" : "is gone");
        process.stderr.write(`the app (pid ${this.pid}) ${state}\n${this.processes.report()}\n`);
      });
    } catch {
      // Launched outside a test (in a hook): nothing to attach the report to.
    }
  }

  // Waits for an element of the page and clicks it.
  async click(css: string) {
    const element = await waitFor(`${css} to show`, async () =>
      (await this.session.exists(css)) ? this.session.find(css) : null,
    );
    await this.session.click(element);
  }

  /** The app's exit status as the start script saw it (over 128: killed by signal status - 128), or
   * null while it runs. */
  exitStatus(): number | null {
    const said = /trovek ended with status (\d+)/.exec(this.processes.output("webdriver"));
    return said ? Number(said[1]) : null;
  }

  // Quits as a user does, with Ctrl+Q in the main window.
  async quit() {
    const main = await this.window("main");
    if (!main) throw new Error("the main window is not there");
    await pressKeys(main.id, "ctrl+q");
    await waitFor("the app to quit", async () => !alive(this.pid));
    await this.stop();
  }

  /** How the app was found when the test stopped it. */
  private endedAs: string | null = null;

  async stop() {
    this.endedAs ??= alive(this.pid) ? "ran until stopped" : "had ended before it was stopped";
    await this.session.close();
    await this.processes.stopAll();
    if (alive(this.pid)) process.kill(this.pid, "SIGKILL");
    await this.ownSession?.stop();
  }
}

// WebKitWebDriver starts the app through this script, which says how the app ended (a status
// over 128 is a signal: 128 + its number), since nothing else would tell of a silent death.
// Named like the app, so that its process is found the same way.
const reporters = new Map<string, string>();
function exitReporter(binary: string): string {
  const known = reporters.get(binary);
  if (known) return known;
  const script = path.join(mkdtempSync(path.join(tmpdir(), "trovek-reporter-")), "trovek");
  writeFileSync(
    script,
    `#!/bin/sh\n"${binary}" "$@"\nstatus=$?\necho "trovek ended with status $status" >&2\nexit $status\n`,
  );
  chmodSync(script, 0o755);
  reporters.set(binary, script);
  return script;
}

export async function launchDesktop(options: LaunchOptions = {}): Promise<Desktop> {
  if (!process.env.DISPLAY) {
    throw new Error("DISPLAY is not set: run the tests through tools/with-display");
  }
  const processes = new Processes();
  const ownSession = options.session ? null : await startDesktopSession();
  const desktopSession = options.session ?? ownSession!;
  try {
    const dataHome = options.dataHome ?? mkdtempSync(path.join(tmpdir(), "trovek-e2e-"));
    const env: NodeJS.ProcessEnv = {
      ...desktopSession.env,
      XDG_DATA_HOME: dataHome,
      ...options.env,
    };
    const port = await freePort();
    const driver = processes.start("WebKitWebDriver", [`--port=${port}`], env, "webdriver");
    const base = `http://127.0.0.1:${port}`;
    await waitFor("WebKitWebDriver", () => fetch(`${base}/status`).then((r) => r.ok));
    const session = await newSession(base, {
      browserName: "trovek",
      "webkitgtk:browserOptions": {
        binary: exitReporter(options.binary ?? appBinary),
        args: ["--automation"],
      },
    });
    const child = async (parent: number) => {
      const out = await tryRun("pgrep", ["-P", String(parent), "-x", "trovek"]);
      return out ? Number(out.trim().split("\n")[0]) : null;
    };
    const pid = await waitFor("the app's process", async () => {
      const reporter = await child(driver.pid!);
      return reporter && (await child(reporter));
    });
    await waitFor("the page", () =>
      session.run("return document.readyState === 'complete' && !!window.__TROVEK__;"),
    );
    const desktop = new Desktop(session, pid, dataHome, env, processes, ownSession);
    desktop.reportOnFailure();
    return desktop;
  } catch (e) {
    await processes.stopAll();
    await ownSession?.stop();
    throw e;
  }
}
