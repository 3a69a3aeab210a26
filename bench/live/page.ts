// One page of the live benchmark: a hub on the service's live socket and the UI's handling of
// its events, with the copy's note writes kept in memory. Pages of one browser context talk
// over a BroadcastChannel so that the timing never crosses the driver.

import { ApiClient } from "../../ui/src/data/api/client.ts";
import type { ServiceRecord } from "../../ui/src/data/api/client.ts";
import { LiveEvents } from "../../ui/src/data/live/events.ts";
import { liveHubFor } from "../../ui/src/data/live/index.ts";

export interface PageSetup {
  api: string;
  token: string;
  space: string;
  note: string;
}

interface Applied {
  change: number;
  at: number;
}

const LOST_MS = 10_000;

/** Milliseconds on a clock that both pages share. */
const now = () => performance.timeOrigin + performance.now();

const channel = new BroadcastChannel("live-bench");
let api: ApiClient | null = null;
let note = "";

async function start(setup: PageSetup): Promise<void> {
  const session = {
    accessToken: async () => setup.token,
    refreshSession: async () => false,
    lastReportedToken: () => setup.token,
  };
  const origin = crypto.randomUUID();
  api = new ApiClient({
    baseUrl: setup.api,
    webSocketBase: setup.api.replace("http", "ws"),
    clientId: null,
    originId: origin,
    retryLimit: 0,
    session,
  });
  note = setup.note;
  const stored = new Map<string, ServiceRecord>();
  const events = new LiveEvents({
    origin,
    catchUp: () => {},
    notes: {
      holds: () => false,
      saveNotes: async (notes) => notes.forEach((n) => stored.set(String(n.id), n)),
      patchNote: async (id, fields) => void stored.set(id, { ...stored.get(id), ...fields }),
      deleteNotes: async (ids) => ids.forEach((id) => stored.delete(id)),
    },
    spaces: { takeSpaceEvent: () => {}, takeGone: () => {} },
    materials: { takeLivePush: () => {} },
  });
  events.watchNotes(setup.space, (change) => {
    if (change.event !== "updated" || typeof change.fields.title !== "string") return;
    const found = /^change (\d+)$/.exec(change.fields.title);
    if (found) channel.postMessage({ change: Number(found[1]), at: now() } satisfies Applied);
  });
  const hub = liveHubFor(api, session);
  hub.listen(events.take);
  await new Promise<void>((connected) => {
    hub.listen((message) => {
      if (message.type === "connected") connected();
    });
  });
}

/** Makes `count` title changes one after the other; each one's time until the other page applied it. */
async function run(count: number): Promise<number[]> {
  const client = api;
  if (!client) throw new Error("start the page first");
  const latencies: number[] = [];
  for (let change = 0; change < count; change += 1) {
    const applied = new Promise<Applied>((done, fail) => {
      // A lost event would otherwise leave the benchmark waiting for ever.
      const lost = setTimeout(() => fail(new Error(`change ${change} never arrived`)), LOST_MS);
      const take = (event: MessageEvent<Applied>) => {
        if (event.data.change !== change) return;
        channel.removeEventListener("message", take);
        clearTimeout(lost);
        done(event.data);
      };
      channel.addEventListener("message", take);
    });
    const started = now();
    await client.updateNote(note, { title: `change ${change}` });
    latencies.push((await applied).at - started);
  }
  return latencies;
}

Object.assign(window, { liveBench: { start, run } });
