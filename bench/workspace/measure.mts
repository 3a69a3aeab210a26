// Switching Spaces (from the click to the painted task list) and ticking a task (from the click
// to the painted tick) in the real app, with 50 Spaces of 200 tasks each seeded on the service.
import { randomUUID } from "node:crypto";
import { waitFor } from "../../tests/e2e/harness/processes.ts";
import { keepResults } from "../keep-results.ts";
import { COMPOSITING, poster, withApp, type Post } from "../real-app.mts";

const SPACES = 50;
const TASKS = 200;
const TICKS = 50;
const PERSON = { email: "bench@example.com", name: "Bench Person" };

async function seed(post: Post): Promise<void> {
  const at = new Date().toISOString();
  for (let s = 0; s < SPACES; s++) {
    const id = randomUUID();
    await post("/spaces", { id, name: `Space ${String(s).padStart(2, "0")}`, at });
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
    await post(`/spaces/${id}/tasks/edits`, { edits, at });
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

await withApp(async (app, device) => {
  await seed(await poster(PERSON.email));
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
    compositing: COMPOSITING,
    spaces: SPACES,
    tasks_per_space: TASKS,
    switch_space: switching,
    tick_task: ticking,
  };
  keepResults("workspace", results);
});
