// Start-up and command round trip of the desktop shell, each beside the bare WebKitGTK mechanism
// it is built on, measured in the same run.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { appBinary, launchDesktop } from "../../tests/e2e/harness/desktop.ts";
import { buildDir, repoRoot } from "../../tests/e2e/harness/processes.ts";
import { startDesktopSession } from "../../tests/e2e/harness/session.ts";

const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const CALLS = 10_000;
const bare = path.join(buildDir, "bench", "shell", "bare_window");

// Milliseconds from spawning `cmd` to the line `expect` on its stdout (the process then quits).
function timeToLine(
  cmd: string,
  args: string[],
  env: NodeJS.ProcessEnv,
  expect: string,
): Promise<number> {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn(cmd, args, {
      env,
      stdio: ["ignore", "pipe", "ignore"],
    });
    let out = "";
    child.stdout.on("data", (d) => {
      out += String(d);
      if (out.includes(expect)) resolve(performance.now() - t0);
    });
    child.once("exit", (code) =>
      out.includes(expect) ? undefined : reject(new Error(`${cmd} exited with ${code}`)),
    );
  }).then(async (ms) => {
    await new Promise((r) => setTimeout(r, 200)); // let it exit before the next run
    return ms as number;
  });
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function startup(): Promise<{
  bare_ms: number;
  app_ms: number;
  ratio: number;
}> {
  const session = await startDesktopSession();
  try {
    const env = {
      ...session.env,
      XDG_DATA_HOME: mkdtempSync(path.join(tmpdir(), "trovek-bench-")),
    };
    const bareRuns: number[] = [];
    const appRuns: number[] = [];
    // Alternate, so drift on a shared machine hits both alike; the first pair warms the caches.
    for (let i = 0; i <= RUNS; i++) {
      const b = await timeToLine(bare, ["first-frame"], env, "first-frame");
      const a = await timeToLine(appBinary, ["--report-first-frame"], env, "first-frame");
      if (i > 0) {
        bareRuns.push(b);
        appRuns.push(a);
      }
    }
    const bare_ms = median(bareRuns);
    const app_ms = median(appRuns);
    return { bare_ms, app_ms, ratio: app_ms / bare_ms };
  } finally {
    await session.stop();
  }
}

async function roundTrip(): Promise<{
  bare_ms_per_call: number;
  app_ms_per_call: number;
  ratio: number;
}> {
  const bareTotal = await new Promise<number>((resolve, reject) => {
    const child = spawn(bare, ["ipc", String(CALLS)], {
      env: { ...process.env, NO_AT_BRIDGE: "1" },
    });
    let out = "";
    child.stdout.on("data", (d) => (out += String(d)));
    child.once("exit", () => {
      const m = /ipc ([\d.]+)/.exec(out);
      m ? resolve(Number(m[1])) : reject(new Error("bare_window gave no figure"));
    });
  });
  const app = await launchDesktop();
  try {
    await app.session.setScriptTimeout(600_000);
    await app.quiet();
    const appTotal = await app.session.run<number>(`
      const invoke = window.__TROVEK__.invoke;
      for (let i = 0; i < 200; i++) await invoke("show_pointer");
      const t0 = performance.now();
      for (let i = 0; i < ${CALLS}; i++) await invoke("show_pointer");
      return performance.now() - t0;
    `);
    const bare_ms_per_call = bareTotal / CALLS;
    const app_ms_per_call = appTotal / CALLS;
    return {
      bare_ms_per_call,
      app_ms_per_call,
      ratio: app_ms_per_call / bare_ms_per_call,
    };
  } finally {
    await app.stop();
  }
}

const MIB = 1024 * 1024;
const TRANSFER = 64 * MIB;
const mbps = (bytes: number, ms: number) => bytes / MIB / (ms / 1000);

// Raw bytes through kept_write / kept_read from the page, beside a bare custom-scheme transfer of
// the same size and plain file writes and reads.
async function keptFiles() {
  const bareFigures = await new Promise<number[]>((resolve, reject) => {
    const child = spawn(bare, ["transfer", String(TRANSFER)], {
      env: { ...process.env, NO_AT_BRIDGE: "1" },
    });
    let out = "";
    child.stdout.on("data", (d) => (out += String(d)));
    child.once("exit", () => {
      const m = /transfer ([\d.]+) ([\d.]+) (\d+)/.exec(out);
      m && Number(m[3]) === TRANSFER
        ? resolve([Number(m[1]), Number(m[2])])
        : reject(new Error("bare_window gave no transfer figure"));
    });
  });
  const app = await launchDesktop();
  let appFigures: number[];
  try {
    await app.session.setScriptTimeout(600_000);
    await app.quiet();
    appFigures = await app.session.run<number[]>(`
      const data = new Uint8Array(${TRANSFER});
      let t0 = performance.now();
      const put = await fetch("trovek://localhost/__ipc/kept_write", { method: "POST", body: data,
        headers: { "x-dir": "bench", "x-name": "blob", "content-type": "application/octet-stream" } });
      if (!put.ok) throw new Error(await put.text());
      const up = performance.now() - t0;
      t0 = performance.now();
      const got = await fetch("trovek://localhost/__ipc/kept_read", { method: "POST",
        body: JSON.stringify({ dir: "bench", name: "blob" }), headers: { "content-type": "application/json" } });
      const back = await got.arrayBuffer();
      if (back.byteLength !== ${TRANSFER}) throw new Error("short read");
      return [up, performance.now() - t0];
    `);
  } finally {
    await app.stop();
  }
  const scratch = mkdtempSync(path.join(tmpdir(), "trovek-bench-file-"));
  const file = path.join(scratch, "blob");
  const bytes = Buffer.alloc(TRANSFER);
  let t0 = performance.now();
  writeFileSync(file, bytes);
  const nativeWrite = performance.now() - t0;
  t0 = performance.now();
  readFileSync(file);
  const nativeRead = performance.now() - t0;
  rmSync(scratch, { recursive: true, force: true });

  const write = {
    app_mb_s: mbps(TRANSFER, appFigures[0]),
    bare_scheme_mb_s: mbps(TRANSFER, bareFigures[0]),
    native_mb_s: mbps(TRANSFER, nativeWrite),
  };
  const read = {
    app_mb_s: mbps(TRANSFER, appFigures[1]),
    bare_scheme_mb_s: mbps(TRANSFER, bareFigures[1]),
    native_mb_s: mbps(TRANSFER, nativeRead),
  };
  return {
    write: {
      ...write,
      ratio_to_bare: write.app_mb_s / write.bare_scheme_mb_s,
      ratio_to_native: write.app_mb_s / write.native_mb_s,
    },
    read: {
      ...read,
      ratio_to_bare: read.app_mb_s / read.bare_scheme_mb_s,
      ratio_to_native: read.app_mb_s / read.native_mb_s,
    },
  };
}

const results = {
  startup: await startup(),
  command_round_trip: await roundTrip(),
  kept_files_64mib: await keptFiles(),
};
const f = (n: number) => n.toFixed(3);
console.log(
  `Cold start to first painted frame: app ${f(results.startup.app_ms)} ms, bare WebKitGTK window ` +
    `${f(results.startup.bare_ms)} ms, ratio ${f(results.startup.ratio)} (goal ≤ 1.15)`,
);
console.log(
  `Command round trip (show_pointer, ${CALLS} calls): app ${f(results.command_round_trip.app_ms_per_call)} ms/call, ` +
    `bare script message handler ${f(results.command_round_trip.bare_ms_per_call)} ms/call, ` +
    `ratio ${f(results.command_round_trip.ratio)} (goal ≤ 1.3)`,
);
mkdirSync(path.join(repoRoot, "bench", "results"), { recursive: true });
writeFileSync(
  path.join(repoRoot, "bench", "results", "shell.json"),
  JSON.stringify(results, null, 2) + "\n",
);
for (const way of ["write", "read"] as const) {
  const k = results.kept_files_64mib[way];
  console.log(
    `kept_${way} of 64 MiB: app ${f(k.app_mb_s)} MB/s, bare scheme ${f(k.bare_scheme_mb_s)} MB/s ` +
      `(ratio ${f(k.ratio_to_bare)}, goal ≥ 0.8), native file ${f(k.native_mb_s)} MB/s (ratio ${f(k.ratio_to_native)})`,
  );
}
