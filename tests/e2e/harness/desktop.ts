// Starts the real desktop app under WebDriver: a private D-Bus session (so the app's single-
// instance name and secret store are its own), WebKitWebDriver on a free port, and a session whose
// browser is the built `trovek` binary with --automation.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { alive, buildDir, freePort, Processes, tryRun, waitFor } from "./processes.ts";
import { newSession, type Session } from "./webdriver.ts";
import { windowByRole, type WindowInfo } from "./x11.ts";

export const appBinary = path.join(buildDir, "host", "trovek");

export interface LaunchOptions {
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
  ) {}

  get dataDir() {
    return path.join(this.dataHome, "com.trovek.app");
  }

  window(label: "main" | "back-pill"): Promise<WindowInfo | null> {
    return windowByRole(this.pid, label);
  }

  // Calls a host command from the page and answers its result (or throws its rejection text).
  // The result travels as JSON text, so it arrives exactly as the page saw it (key order included).
  async invoke<T = unknown>(command: string, args: object = {}): Promise<T> {
    const text = await this.session.run<string | null>(
      "return JSON.stringify(await window.__TROVEK__.invoke(args[0], args[1])) ?? null;",
      command,
      args,
    );
    return (text === null ? undefined : JSON.parse(text)) as T;
  }

  async stop() {
    await this.session.close();
    await this.processes.stopAll();
    if (alive(this.pid)) process.kill(this.pid, "SIGKILL");
  }
}

export async function startSessionBus(processes: Processes): Promise<string> {
  const bus = processes.start(
    "dbus-daemon",
    ["--session", "--nofork", "--nopidfile", "--print-address=1"],
    process.env,
    "dbus",
  );
  return new Promise((resolve, reject) => {
    let text = "";
    bus.stdout!.on("data", (d) => {
      text += String(d);
      const line = text.split("\n")[0];
      if (text.includes("\n")) resolve(line.trim());
    });
    bus.once("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
}

export async function launchDesktop(options: LaunchOptions = {}): Promise<Desktop> {
  if (!process.env.DISPLAY)
    throw new Error("DISPLAY is not set: run the tests through tools/with-display");
  const processes = new Processes();
  try {
    const dataHome = options.dataHome ?? mkdtempSync(path.join(tmpdir(), "trovek-e2e-"));
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: await startSessionBus(processes),
      XDG_DATA_HOME: dataHome,
      NO_AT_BRIDGE: "1",
      ...options.env,
    };
    const port = await freePort();
    const driver = processes.start("WebKitWebDriver", [`--port=${port}`], env, "webdriver");
    const base = `http://127.0.0.1:${port}`;
    await waitFor("WebKitWebDriver", () => fetch(`${base}/status`).then((r) => r.ok));
    const session = await newSession(base, {
      browserName: "trovek",
      "webkitgtk:browserOptions": { binary: appBinary, args: ["--automation"] },
    });
    const pid = await waitFor("the app's process", async () => {
      const out = await tryRun("pgrep", ["-P", String(driver.pid), "-x", "trovek"]);
      return out ? Number(out.trim().split("\n")[0]) : null;
    });
    const desktop = new Desktop(session, pid, dataHome, env, processes);
    await waitFor("the page", () =>
      session.run("return document.readyState === 'complete' && !!window.__TROVEK__;"),
    );
    return desktop;
  } catch (e) {
    await processes.stopAll();
    throw e;
  }
}
