// Round trips of relay requests, timed in the app's page around the host command (the page's
// clock counts whole milliseconds): 1,000 in a row after a warm-up each. First a question the
// relay answers itself (the command channel alone); then the companion extension in Chromium,
// reopening a saved window that is open already (it brings that window to the front) and
// refusing a request without asking the browser; then a WebSocket client that answers each
// request as it comes.
import { extensionDir, extensionIds, launchChromium } from "../../tests/e2e/harness/chromium.ts";
import { launchDesktop, type Desktop } from "../../tests/e2e/harness/desktop.ts";
import { waitFor } from "../../tests/e2e/harness/processes.ts";
import { Pages } from "../../tests/e2e/extension/pages.ts";
import { admitted, relayPort } from "../../tests/e2e/extension/relay-client.ts";
import { percentile, round } from "../figures.ts";
import { keepResults } from "../keep-results.ts";

const REQUESTS = 1000;
const WARM_UP = 20;
const ORIGIN = `chrome-extension://${extensionIds[0]}`;

// In the page: the command `args[0]` with `args[1]`, `args[2]` times in a row, each timed from
// the call to its result, which must be `args[3]`.
const ROUND_TRIPS = `
  const times = [];
  for (let i = 0; i < args[2]; i++) {
    const t0 = performance.now();
    const answer = await window.__TROVEK__.invoke(args[0], args[1]);
    times.push(performance.now() - t0);
    if (answer !== args[3]) throw new Error("request " + i + " answered " + answer);
  }
  return times;`;

async function roundTrips(app: Desktop, command: string, args: object, expected = true) {
  await app.session.run(ROUND_TRIPS, command, args, WARM_UP, expected);
  const times = await app.session.run<number[]>(ROUND_TRIPS, command, args, REQUESTS, expected);
  const sorted = times.sort((a, b) => a - b);
  return {
    requests: sorted.length,
    median_ms: round(percentile(sorted, 0.5)),
    p99_ms: round(percentile(sorted, 0.99)),
  };
}

async function withExtension(app: Desktop, pages: Pages) {
  const chromium = await launchChromium([extensionDir]);
  try {
    if (!(await app.invoke("relay_wait_connected", { timeoutMs: 20_000 }))) {
      throw new Error(`the extension did not connect\n${chromium.output()}`);
    }
    const reopen = {
      tabs: [
        { url: pages.url("general"), groupName: null },
        { url: pages.url("reading"), groupName: "Reading" },
      ],
      link: { spaceId: "bench-space", windowId: "bench-window" },
    };
    return {
      reopen_saved_window: await roundTrips(app, "relay_open_general", reopen),
      // Refused before the browser is asked anything: the WebSocket and the worker alone.
      refuse_request: await roundTrips(app, "relay_open_all", { urls: ["file:///"] }, false),
    };
  } finally {
    await chromium.stop();
  }
}

async function withAnsweringClient(app: Desktop, port: number) {
  await waitFor("the extension to be gone", async () =>
    (await app.invoke("relay_wait_connected", { timeoutMs: 0 })) === false ? true : null,
  );
  const client = await admitted(port, ORIGIN);
  client.socket.on("message", (data) => {
    const { requestId } = JSON.parse(String(data)) as { requestId?: number };
    if (requestId !== undefined) client.send({ requestId, ok: true });
  });
  try {
    return await roundTrips(app, "relay_open_all", { urls: ["http://127.0.0.1:9/"] });
  } finally {
    await client.close();
  }
}

async function main() {
  const [app, pages] = await Promise.all([launchDesktop(), Pages.start()]);
  try {
    await app.session.setScriptTimeout(600_000);
    const port = await waitFor("the relay", () => relayPort(ORIGIN));
    await app.invoke("relay_set_secret", { secret: "bench secret" });
    const results = {
      // The command channel and the relay's thread alone: a question the relay answers itself.
      command_channel_alone: await roundTrips(app, "relay_wait_connected", { timeoutMs: 0 }, false),
      extension_in_chromium: await withExtension(app, pages),
      answering_ws_client: await withAnsweringClient(app, port),
    };
    keepResults("relay", results);
  } finally {
    await app.stop();
    await pages.stop();
  }
}

await main();
