// Switching Spaces (from the click to the painted task list) and ticking a task (from the click
// to the painted tick) in the real app, with 50 Spaces of 200 tasks each seeded on the service.
import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import path from "node:path";
import { signIn as signInByCode } from "../../ui/tests/support/reference-service.ts";
import { Device } from "../../tests/e2e/harness/account.ts";
import { buildDir, waitFor } from "../../tests/e2e/harness/processes.ts";
import { SERVICE, startService } from "../../tests/e2e/harness/service.ts";
import { startDesktopSession } from "../../tests/e2e/harness/session.ts";
import { keepResults } from "../keep-results.ts";

const SPACES = 50;
const TASKS = 200;
const TICKS = 50;
const PERSON = { email: "bench@example.com", name: "Bench Person" };

async function seed(token: string): Promise<void> {
  const call = async (method: string, url: string, body: unknown) => {
    const answer = await fetch(`${SERVICE}${url}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!answer.ok) throw new Error(`${method} ${url} answered ${answer.status}`);
  };
  const at = new Date().toISOString();
  for (let s = 0; s < SPACES; s++) {
    const id = randomUUID();
    await call("POST", "/spaces", { id, name: `Space ${String(s).padStart(2, "0")}`, at });
    const edits = Array.from({ length: TASKS }, (_, t) => ({
      id: randomUUID(),
      at,
      task: {
        id: randomUUID(),
        name: `S${s} task ${t}`,
        priority: ["", "low", "medium", "high"][t % 4],
        due: null,
        notes: "",
        done: t % 5 === 0,
        inProgress: t % 7 === 0,
      },
    }));
    for (const edit of edits) edit.id = edit.task.id;
    await call("POST", `/spaces/${id}/tasks/edits`, { edits, at });
  }
}

function stats(samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return {
    runs: sorted.length,
    median_ms: Number(at(0.5).toFixed(1)),
    p95_ms: Number(at(0.95).toFixed(1)),
  };
}

// In the page: clicks the card of Space args[0] and times until its list is painted (its first
// task's name shows, then a frame has been drawn). One switch per call, so no call outlasts the
// WebDriver client's wait on a slow machine.
const SWITCH = `
  const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  const card = document.querySelectorAll(".space-card__name")[args[0]];
  const marker = "S" + Number(card.textContent.slice(6)) + " task ";
  const t0 = performance.now();
  card.click();
  while (![...document.querySelectorAll(".tasks-name")].some((el) => el.textContent.startsWith(marker))) {
    await new Promise((done) => requestAnimationFrame(done));
  }
  await painted();
  return performance.now() - t0;`;

// In the page: ticks open tasks of the current Space one after another, timing each until its
// box shows the tick and a frame has been drawn.
const TICK = `
  const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  const times = [];
  for (let i = 0; i < args[0]; i++) {
    const box = document.querySelector("[data-unit=row][data-section=todo] .tasks-check:not(.is-done)");
    const name = box.closest("[data-unit=row]").querySelector(".tasks-name").textContent;
    const t0 = performance.now();
    box.click();
    const done = () => [...document.querySelectorAll("[data-unit=row] .tasks-name")]
      .find((el) => el.textContent === name)?.closest("[data-unit=row]")?.querySelector(".tasks-check.is-done");
    while (!done() && [...document.querySelectorAll("[data-unit=row][data-section=todo] .tasks-name")].some((el) => el.textContent === name)) {
      await new Promise((r) => requestAnimationFrame(r));
    }
    await painted();
    times.push(performance.now() - t0);
  }
  return times;`;

async function main() {
  const service = await startService();
  const desktop = await startDesktopSession({ keyring: true });
  const device = new Device(desktop);
  const app = await device.launch();
  try {
    const anonKey = readFileSync(path.join(buildDir, "anon-key"), "utf8").trim();
    const session = await signInByCode({ url: SERVICE, anonKey }, PERSON.email);
    await seed((await session.accessToken())!);
    await device.signIn(app, PERSON);
    await waitFor(
      "the seeded Spaces",
      () =>
        app.session.run<boolean>(
          `return document.querySelectorAll(".space-card__name").length === ${SPACES};`,
        ),
      60_000,
    );
    await app.session.setScriptTimeout(600_000);
    const switches: number[] = [];
    for (let round = 0; round < 2; round++) {
      for (let i = 0; i < SPACES; i++) switches.push(await app.session.run<number>(SWITCH, i));
    }
    const switching = stats(switches);
    const ticking = stats(await app.session.run<number[]>(TICK, TICKS));
    const results = {
      compositing: process.env.TROVEK_HARDWARE_ACCELERATION || "as the machine chooses",
      spaces: SPACES,
      tasks_per_space: TASKS,
      switch_space: switching,
      tick_task: ticking,
    };
    keepResults("workspace", results);
  } finally {
    await app.stop();
    await desktop.stop();
    await service.stop();
  }
}

await main();
