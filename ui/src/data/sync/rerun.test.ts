import { expect, it, vi } from "vitest";
import { rerunning } from "./rerun.ts";

/** Work whose runs finish when the test says. */
function heldWork() {
  const finishes: (() => void)[] = [];
  const work = () => new Promise<void>((done) => finishes.push(done));
  return { work, finishes };
}

it("calls during a run share it and make it run once more, however many they are", async () => {
  const { work, finishes } = heldWork();
  const events: string[] = [];
  const run = rerunning(work, {
    stopped: () => events.push("stopped"),
    settled: () => events.push("settled"),
  });
  const first = run();
  expect([run(), run()]).toEqual([first, first]);
  await Promise.resolve();
  expect(finishes).toHaveLength(1);
  finishes[0]!();
  await vi.waitFor(() => expect(finishes).toHaveLength(2));
  finishes[1]!();
  await first;
  expect(finishes).toHaveLength(2);
  expect(events).toEqual(["settled"]);
  // Once settled, a call starts a new run.
  const next = run();
  expect(next).not.toBe(first);
  await vi.waitFor(() => expect(finishes).toHaveLength(3));
  finishes[2]!();
  await next;
});

it("a run that throws ends the runs, is told, and the next call starts afresh", async () => {
  const failure = new Error("broken");
  let calls = 0;
  const stopped: unknown[] = [];
  const run = rerunning(
    async () => {
      calls++;
      if (calls === 1) throw failure;
    },
    { stopped: (error) => stopped.push(error) },
  );
  await run();
  expect(stopped).toEqual([failure]);
  await run();
  expect(calls).toBe(2);
  expect(stopped).toEqual([failure]);
});
