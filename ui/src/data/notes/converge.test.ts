// Property: two devices of one account doing random note work through random outages end up,
// once both are back and caught up, with the same notes as the service, and every edit either
// reached the service or is reported as a conflict.

import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { testClient } from "../../../tests/support/api-client.ts";
import {
  SERVICE_BIN,
  outageProxy,
  signIn,
  startService,
  type OutageProxy,
  type RunningService,
} from "../../../tests/support/reference-service.ts";
import type { ApiClient, ServiceRecord } from "../api/client.ts";
import type { SessionSource } from "../api/transport.ts";
import type { StoredNote } from "../store/notes.ts";
import type { AccountSync } from "../sync/account-sync.ts";
import type { NoteQueue } from "./note-queue.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { accountSync, unsent } from "../sync/index.ts";
import { seededRandom as random } from "../../../tests/support/seeded-random.ts";

interface Device {
  name: string;
  sync: AccountSync;
  notes: NoteQueue;
  proxy: OutageProxy;
  /** Steps left in the current outage. */
  outage: number;
}

const STEPS = 120;
const SEEDS = [1, 2, 3, 4, 5, 6];

describe.skipIf(!SERVICE_BIN)("two devices through outages", () => {
  const fixture = storeFixture();
  let service: RunningService;
  let session: SessionSource;
  let direct: ApiClient;

  beforeAll(async () => {
    service = await startService(SERVICE_BIN as string);
    session = await signIn(service, "converge@example.test");
    direct = testClient(service.url, { session });
  });

  afterAll(async () => {
    await service?.stop();
    fixture.close();
  });

  async function device(name: string): Promise<Device> {
    const proxy = await outageProxy(service.url);
    const { copy } = await filledCopy(fixture);
    const api = testClient(proxy.url, { session });
    // Retries happen when the run says so, not on timers.
    const timers = { setTimeout: () => null, clearTimeout: () => {} };
    const { account: sync, notes } = accountSync({ copy, api, timers, warn: () => {} });
    return { name, sync, notes, proxy, outage: 0 };
  }

  it.each(SEEDS)(
    "seed %i converges",
    async (seed) => {
      const next = random(seed);
      const pick = <T>(items: readonly T[]): T | undefined =>
        items[Math.floor(next() * items.length)];
      const space = randomUUID();
      const folder = randomUUID();
      const at = new Date().toISOString();
      await direct.createSpace({ id: space, name: `Seed ${seed}`, at });
      await direct.createFolder(space, { id: folder, name: "F", parent_id: null, at });
      const devices = [await device("a"), await device("b")];
      for (const d of devices) await d.sync.catchUp();

      const lastEdit = new Map<string, { device: Device; content: string }>();
      const deleted = new Set<string>();
      let counter = 0;

      for (let step = 0; step < STEPS; step++) {
        for (const d of devices) {
          if (d.outage > 0 && --d.outage === 0) d.proxy.mode = "pass";
        }
        const d = pick(devices) as Device;
        const listed = ((await d.notes.notes(space)) ?? []).map((note) => note.id);
        const roll = next();
        if (roll < 0.1 && d.outage === 0) {
          d.outage = 1 + Math.floor(next() * 12);
          d.proxy.mode = "refuse";
        } else if (roll < 0.18 || listed.length === 0) {
          const id = randomUUID();
          const content = `${d.name}-${++counter}`;
          if (await d.notes.createNote({ id, space_id: space, title: "", content })) {
            lastEdit.set(id, { device: d, content });
          }
        } else if (roll < 0.65) {
          const id = pick(listed) as string;
          const content = `${d.name}-${++counter}`;
          if (await d.notes.queueText(id, { content })) lastEdit.set(id, { device: d, content });
        } else if (roll < 0.75) {
          const id = pick(listed) as string;
          if (await d.notes.deleteNote(id)) deleted.add(id);
        } else if (roll < 0.85) {
          await d.notes.moveNote(pick(listed) as string, next() < 0.5 ? folder : null);
        } else {
          await d.sync.catchUp();
        }
        await d.sync.flush();
      }

      for (const d of devices) {
        d.outage = 0;
        d.proxy.mode = "pass";
      }
      for (let round = 0; round < 3; round++) {
        for (const d of devices) await d.sync.catchUp();
      }

      const onService = new Map(
        (await direct.listNotes(space)).map((note) => [String(note.id), note] as const),
      );
      const shape = (note: StoredNote | ServiceRecord) => ({
        id: note.id,
        content: note.content,
        folder_id: note.folder_id ?? null,
      });
      for (const d of devices) {
        expect(await unsent(d.sync.copy), d.name).toMatchObject({ spaces: 0, files: 0 });
        const listed = ((await d.notes.notes(space)) ?? []) as StoredNote[];
        const settled = listed.filter((note) => !d.notes.conflicted(note.id));
        // A note in conflict here and deleted elsewhere stays until the conflict is resolved.
        const kept = listed.filter(
          (note) => onService.has(note.id) || !d.notes.conflicted(note.id),
        );
        expect(kept.map((note) => note.id).sort(), d.name).toEqual([...onService.keys()].sort());
        for (const note of settled) {
          expect(shape(note), d.name).toEqual(shape(onService.get(note.id)!));
        }
      }
      for (const [id, edit] of lastEdit) {
        const there = onService.get(id);
        if (!there) {
          expect(deleted.has(id), `${id} vanished without a delete`).toBe(true);
        } else if (there.content !== edit.content) {
          expect(edit.device.notes.conflicted(id), `${edit.content} was lost`).toBe(true);
        }
      }
      for (const d of devices) await d.proxy.close();
    },
    60_000,
  );
});
