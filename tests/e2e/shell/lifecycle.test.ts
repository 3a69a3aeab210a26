import { afterAll, beforeAll, expect, it } from "vitest";
import { appBinary, launchDesktop, type Desktop } from "../harness/desktop.ts";
import { alive, run, waitFor } from "../harness/processes.ts";
import { closeWindow, pressKeys } from "../harness/x11.ts";

let app: Desktop;
beforeAll(async () => {
  app = await launchDesktop();
});
afterAll(async () => {
  await app?.stop();
});

it("hides on close, comes back when launched again, and quits on Ctrl+Q", async () => {
  const main = (await app.window("main"))!;
  expect(main.mapped).toBe(true);

  await closeWindow(main.id);
  await waitFor(
    "the main window to hide",
    async () => (await app.window("main"))?.mapped === false,
  );
  expect(alive(app.pid)).toBe(true);
  // The page is still there and still answers: the window was hidden, not destroyed.
  expect(await app.invoke("show_pointer")).toBeNull();

  // A second launch hands over to the running process and ends.
  await run(appBinary, [], app.env);
  await waitFor(
    "the main window to come back",
    async () => (await app.window("main"))?.mapped === true,
  );
  expect(alive(app.pid)).toBe(true);

  await pressKeys(main.id, "ctrl+q");
  await waitFor("the process to end", async () => !alive(app.pid), 10_000);
});
