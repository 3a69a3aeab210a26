// A private desktop session for the app: its own D-Bus session bus (so the single-instance name is
// its own) and, when asked, its own unlocked keyring behind the Secret Service, in a throwaway home.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { NotificationServer } from "./notifications.ts";
import { Processes, repoRoot, run, tryRun } from "./processes.ts";

// A session bus that starts nothing on demand: only the notification server a test starts (or
// none) answers, where the stock session bus would start one from the system's service files.
const QUIET_BUS = path.join(repoRoot, "host", "src", "alerts", "tests", "bus.conf");

export interface SessionOptions {
  keyring?: boolean;
  // On a bus of its own that starts nothing on demand: with a real notification server, or none.
  notifications?: "dunst" | "none";
}

export class DesktopSession {
  constructor(
    readonly env: NodeJS.ProcessEnv,
    private readonly home: string,
    private readonly processes: Processes,
    readonly notifications: NotificationServer | null = null,
  ) {}

  async stop() {
    await this.processes.stopAll();
    // The document portal the bus started may still hold its FUSE mount under the runtime folder.
    await tryRun("fusermount", ["-u", "-z", path.join(this.home, "run", "doc")]);
    try {
      rmSync(this.home, { recursive: true, force: true });
    } catch (e) {
      console.warn(`left ${this.home} behind: ${String(e)}`);
    }
  }
}

async function busAddress(
  processes: Processes,
  env: NodeJS.ProcessEnv,
  quiet: boolean,
): Promise<string> {
  const bus = processes.start(
    "dbus-daemon",
    [
      quiet ? `--config-file=${QUIET_BUS}` : "--session",
      "--nofork",
      "--nopidfile",
      "--print-address=1",
    ],
    env,
    "dbus",
  );
  return new Promise((resolve, reject) => {
    let text = "";
    bus.stdout!.on("data", (d) => {
      text += String(d);
      if (text.includes("\n")) resolve(text.split("\n")[0].trim());
    });
    bus.once("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
}

export async function startDesktopSession(options: SessionOptions = {}) {
  const processes = new Processes();
  const home = mkdtempSync(path.join(tmpdir(), "trovek-home-"));
  const runtime = path.join(home, "run");
  mkdirSync(runtime, { mode: 0o700 });
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: path.join(home, "config"),
    NO_AT_BRIDGE: "1",
  };
  try {
    env.DBUS_SESSION_BUS_ADDRESS = await busAddress(processes, env, !!options.notifications);
    if (options.keyring) {
      const keyring = processes.start(
        "gnome-keyring-daemon",
        ["--foreground", "--unlock", "--components=secrets"],
        env,
        "keyring",
        "pipe",
      );
      keyring.stdin!.end("test");
      await run("gdbus", ["wait", "--session", "--timeout", "10", "org.freedesktop.secrets"], env);
    }
    const notifications =
      options.notifications === "dunst"
        ? await NotificationServer.start(processes, env, path.join(home, "dunst"))
        : null;
    return new DesktopSession(env, home, processes, notifications);
  } catch (e) {
    await processes.stopAll();
    throw e;
  }
}

// What the Secret Service holds under the name the app gave a secret; null when nothing.
export async function storedSecret(session: DesktopSession, name: string): Promise<string | null> {
  try {
    return await run("secret-tool", ["lookup", "name", name], session.env);
  } catch {
    return null;
  }
}
