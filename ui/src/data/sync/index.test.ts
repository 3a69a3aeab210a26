import { afterAll, expect, it, vi } from "vitest";
import { NotesService } from "../../../tests/support/notes-service.ts";
import type { ApiClient } from "../api/client.ts";
import { AccountParts } from "../session/account-parts.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { BeforeLeave } from "./leave.ts";
import { startSync } from "./index.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

it("sends when the network is back, stops once outdated, flushes and forgets for sign-out", async () => {
  const service = new NotesService();
  service.put({ id: "n1", space_id: "s" });
  let outdated: () => void = () => {};
  const api = Object.assign(service.api(), {
    onOutdated: (listener: () => void) => {
      outdated = listener;
      return () => {};
    },
  }) as unknown as ApiClient;
  const { copy } = await filledCopy(fixture);
  const window = new EventTarget();
  const parts = new AccountParts(null);
  const {
    account: sync,
    notes,
    stop,
  } = startSync({ copy, api, parts, window, leave: new BeforeLeave() });
  await sync.catchUp();

  service.down = true;
  await notes.queueText("n1", { content: "offline" });
  await sync.flush();
  service.down = false;
  window.dispatchEvent(new Event("online"));
  await vi.waitFor(() => expect(service.notes.get("n1")?.content).toBe("offline"));

  outdated();
  expect(sync.offline()).toBe(true);
  await notes.queueText("n1", { content: "waits for a newer build" });
  // Queued without sending, it is still counted.
  await vi.waitFor(() =>
    expect(sync.outbox.status.get()).toEqual({ offline: true, waiting: 1, stuck: false }),
  );
  const [part] = [...parts];
  expect(await part?.flushBeforeLeave?.()).toEqual({ notes: 1, spaces: 0, events: 0, files: 0 });
  await part?.forget?.();
  expect(copy.state).toBe("unavailable");

  stop();
  expect([...parts]).toEqual([]);
});

it("ends with the account's work: the network coming back sends nothing more", async () => {
  const service = new NotesService();
  service.put({ id: "n1", space_id: "s" });
  const unsubscribe = vi.fn();
  const api = Object.assign(service.api(), {
    onOutdated: () => unsubscribe,
  }) as unknown as ApiClient;
  const { copy } = await filledCopy(fixture);
  const window = new EventTarget();
  const parts = new AccountParts(null);
  const { account: sync, notes } = startSync({
    copy,
    api,
    parts,
    window,
    leave: new BeforeLeave(),
  });
  await sync.catchUp();
  service.down = true;
  await notes.queueText("n1", { content: "offline" });
  await sync.flush();

  await parts.end();
  service.down = false;
  const before = service.calls.length;
  window.dispatchEvent(new Event("online"));
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(service.calls.slice(before)).toEqual([]);
  expect(unsubscribe).toHaveBeenCalledTimes(1);
  expect([...parts]).toEqual([]);
});
