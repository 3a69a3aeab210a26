// Signs the real app in and quits it, again and again, and tells how each launch ended. Each
// launch has its own D-Bus session, keyring and data folder; the service is shared. A launch that
// leaves a core (the caller allows them: tools/stress-launch) keeps it, with its backtrace, under
// the results folder; the rest leave nothing behind.
//   tsx stress/launches.ts <launches> <results folder>
import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { constants } from "node:os";
import path from "node:path";
import { Device } from "../harness/account.ts";
import { signInOverHttp } from "../harness/browser.ts";
import { appBinary, type Desktop } from "../harness/desktop.ts";
import { alive, tryRun, waitFor } from "../harness/processes.ts";
import { startService } from "../harness/service.ts";
import { startDesktopSession } from "../harness/session.ts";
import { pressKeys } from "../harness/x11.ts";

// How long the user takes in the browser. Longer than the 10 s after which WebKit lets go of the
// script context of a page that has sent no message: the answer to the waiting sign-in is then
// the last holder of its context, as when a person signs in.
const BROWSER_TIME_MS = 11_000;

async function slowUser(url: string, person: { email: string; name: string }) {
  await new Promise((r) => setTimeout(r, BROWSER_TIME_MS));
  return signInOverHttp(url, person);
}

function describeStatus(status: number | null): string {
  if (status === null) return "no status";
  if (status > 128) {
    const signal = Object.entries(constants.signals).find(([, n]) => n === status - 128);
    return signal?.[0] ?? `signal ${status - 128}`;
  }
  return `exit ${status}`;
}

interface Ended {
  how: string; // "exit 0", "SIGSEGV", …
  failure: string | null; // what went wrong on the way, if anything
  core: string | null;
}

async function quit(app: Desktop) {
  const main = await app.window("main");
  if (!main) throw new Error("the main window is not there");
  await pressKeys(main.id, "ctrl+q");
  await waitFor("the app to quit", async () => !alive(app.pid), 20_000);
}

async function launchOnce(dir: string): Promise<Ended> {
  const session = await startDesktopSession({ keyring: true });
  const device = new Device(session);
  // The app starts in this folder, so a core it leaves lands here.
  process.chdir(dir);
  let app: Desktop | null = null;
  let failure: string | null = null;
  try {
    app = await device.launch();
    await device.signIn(app, { email: "stress@example.com", name: "Stress Test" }, slowUser);
    await quit(app);
  } catch (e) {
    failure = e instanceof Error ? e.message : String(e);
  }
  let status: number | null = null;
  if (app) {
    const launched = app;
    // The start script reports once the app has ended; one that hangs is stopped (SIGKILL).
    await waitFor("the exit status", async () => launched.exitStatus() !== null, 5_000).catch(
      () => undefined,
    );
    await app.stop();
    status = launched.exitStatus();
  }
  await session.stop();
  rmSync(device.dataHome, { recursive: true, force: true });
  const core = readdirSync(dir).find((f) => f.startsWith("core"));
  return { how: describeStatus(status), failure, core: core ? path.join(dir, core) : null };
}

async function backtrace(core: string): Promise<string> {
  const out = await tryRun("gdb", [
    "-batch",
    "-ex",
    "bt",
    "-ex",
    "thread apply all bt",
    appBinary,
    core,
  ]);
  return out ?? "(gdb could not read the core)";
}

async function main() {
  const [count, resultsArg] = process.argv.slice(2);
  const launches = Number(count);
  if (!Number.isInteger(launches) || launches < 1 || !resultsArg) {
    throw new Error("usage: launches.ts <launches> <results folder>");
  }
  const results = path.resolve(resultsArg);
  mkdirSync(results, { recursive: true });
  const service = await startService();
  const tally = new Map<string, number>();
  // Ctrl+C or a polite kill ends the run after the launch under way, which cleans up after itself.
  let stopping = false;
  for (const signal of ["SIGINT", "SIGTERM"] as const) process.on(signal, () => (stopping = true));
  let done = 0;
  try {
    for (let i = 1; i <= launches && !stopping; i++) {
      const dir = path.join(results, `launch-${i}`);
      mkdirSync(dir, { recursive: true });
      const ended = await launchOnce(dir);
      const key = ended.failure ? `${ended.how}, not through` : ended.how;
      tally.set(key, (tally.get(key) ?? 0) + 1);
      let line = `launch ${i}/${launches}: ${ended.how}`;
      if (ended.failure) line += ` (${ended.failure.split("\n")[0]})`;
      if (ended.core) {
        const trace = await backtrace(ended.core);
        writeFileSync(path.join(dir, "backtrace.txt"), trace);
        line += `\n  core: ${ended.core}\n  backtrace (all threads in ${dir}/backtrace.txt):\n`;
        line += trace.split("\nThread ")[0].replace(/^/gm, "    ");
      } else if (!ended.failure && ended.how === "exit 0") {
        rmSync(dir, { recursive: true, force: true });
      }
      console.log(line);
      done = i;
    }
  } finally {
    await service.stop();
  }
  console.log(`\n${done} launches:`);
  for (const [how, n] of [...tally].sort((a, b) => b[1] - a[1])) console.log(`  ${n} × ${how}`);
  if (done < launches || tally.size !== 1 || !tally.has("exit 0")) process.exitCode = 1;
}

await main();
