// A real notification server (dunst) on a desktop session's bus, on the test's X display. The
// test sees what it shows with dunstctl and acts as a user would: dunst's menu of a
// notification's actions is answered by a script that picks the entry the test names.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { repoRoot, run, type Processes } from "./processes.ts";

const CHOOSER = path.join(repoRoot, "host", "src", "alerts", "tests", "choose-action.sh");

/** One notification as dunst kept it. */
export interface Shown {
  appname: string;
  summary: string;
  body: string;
}

export class NotificationServer {
  private constructor(
    private readonly env: NodeJS.ProcessEnv,
    private readonly menuFile: string,
    private readonly choiceFile: string,
  ) {}

  static async start(
    processes: Processes,
    env: NodeJS.ProcessEnv,
    dir: string,
  ): Promise<NotificationServer> {
    mkdirSync(dir, { recursive: true });
    const menu = path.join(dir, "menu");
    const choice = path.join(dir, "choice");
    const config = path.join(dir, "dunstrc");
    writeFileSync(choice, "");
    // Shown until the test acts on them, so none times out unseen.
    writeFileSync(config, `[global]\ndmenu = ${CHOOSER}\n[urgency_normal]\ntimeout = 0\n`);
    processes.start(
      "dunst",
      ["-config", config],
      { ...env, TROVEK_DUNST_MENU: menu, TROVEK_DUNST_CHOICE: choice },
      "dunst",
    );
    await run(
      "gdbus",
      ["wait", "--session", "--timeout", "10", "org.freedesktop.Notifications"],
      env,
    );
    return new NotificationServer(env, menu, choice);
  }

  private dunstctl(...args: string[]): Promise<string> {
    return run("dunstctl", args, this.env);
  }

  /** How many notifications are on screen. */
  async displayed(): Promise<number> {
    return Number((await this.dunstctl("count", "displayed")).trim());
  }

  /** Opens the menu of the actions on screen and picks the entry holding `label`. The action
   * arrives in its own time: wait for what it does. */
  async choose(label: string): Promise<void> {
    writeFileSync(this.menuFile, "");
    writeFileSync(this.choiceFile, label);
    await this.dunstctl("context");
  }

  /** The entries of the last menu opened; empty until dunst has offered it. */
  menu(): string {
    return existsSync(this.menuFile) ? readFileSync(this.menuFile, "utf8") : "";
  }

  async closeAll(): Promise<void> {
    await this.dunstctl("close-all");
  }

  /** What was shown and has since closed, newest first. */
  async history(): Promise<Shown[]> {
    const answer = JSON.parse(await this.dunstctl("history")) as {
      data: Record<string, { data: unknown }>[][];
    };
    return (answer.data[0] ?? []).map((n) => ({
      appname: String(n.appname?.data ?? ""),
      summary: String(n.summary?.data ?? ""),
      body: String(n.body?.data ?? ""),
    }));
  }
}
