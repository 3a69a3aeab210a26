// Child processes for the tests: started with a known environment, always stopped afterwards.
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";
import { promisify } from "node:util";
import path from "node:path";

export const repoRoot = path.resolve(import.meta.dirname, "../../..");
export const buildDir = process.env.TROVEK_BUILD_DIR ?? path.join(repoRoot, "build");

const exec = promisify(execFile);

export async function run(cmd: string, args: string[], env?: NodeJS.ProcessEnv): Promise<string> {
  const { stdout } = await exec(cmd, args, { env: env ?? process.env, encoding: "utf8" });
  return stdout;
}

// Like run, but a failing command answers null instead of throwing.
export async function tryRun(cmd: string, args: string[], env?: NodeJS.ProcessEnv) {
  try {
    return await run(cmd, args, env);
  } catch {
    return null;
  }
}

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });
}

export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | null | undefined | false>,
  timeoutMs = 15_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ""}`);
}

export function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

const TAIL_CHARS = 4000;

export class Processes {
  private children: { name: string; child: ChildProcess; tail: string }[] = [];

  start(
    cmd: string,
    args: string[],
    env: NodeJS.ProcessEnv,
    name = cmd,
    stdin: "ignore" | "pipe" = "ignore",
  ): ChildProcess {
    const child = spawn(cmd, args, { env, stdio: [stdin, "pipe", "pipe"] });
    const verbose = process.env.TROVEK_E2E_VERBOSE;
    // The last output is kept for a failed test's report.
    const entry = { name, child, tail: "" };
    const take = (d: Buffer) => {
      if (verbose) process.stderr.write(`[${name}] ${d}`);
      entry.tail = (entry.tail + d.toString()).slice(-TAIL_CHARS);
    };
    child.stdout?.on("data", take);
    child.stderr?.on("data", take);
    this.children.push(entry);
    return child;
  }

  /** The last output of the process started under `name`. */
  output(name: string): string {
    return this.children.find((c) => c.name === name)?.tail ?? "";
  }

  /** Each process's state and last output, for a failed test. */
  report(): string {
    return this.children
      .map(({ name, child, tail }) => {
        const state =
          child.exitCode === null && child.signalCode === null
            ? "running"
            : `exited (${child.signalCode ?? `code ${child.exitCode}`})`;
        return `[${name}] ${state}; its last output:\n${tail || "(none)"}`;
      })
      .join("\n");
  }

  async stopAll() {
    // The stopped stay listed, for the report.
    for (const { child } of [...this.children].reverse()) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await new Promise((r) => {
          const timer = setTimeout(() => {
            child.kill("SIGKILL");
            r(null);
          }, 3000);
          child.once("exit", () => {
            clearTimeout(timer);
            r(null);
          });
        });
      }
    }
  }
}
