// The ink backup against the reference service: one device backs up, a new one restores; two
// devices race to commit; an upload that never arrived goes again.

import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  SERVICE_BIN,
  signIn,
  startService,
  type RunningService,
} from "../../../tests/support/reference-service.ts";
import { testClient } from "../../../tests/support/api-client.ts";
import { AccountParts } from "../session/account-parts.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { startInkBackup } from "./index.ts";
import { InkBackup } from "./ink-backup.ts";
import { inkBackupService, type InkBackupService } from "./service.ts";
import { runOf } from "./testing.ts";

// Thousands of run entries through the service and two copies: seconds on a busy machine.
describe.skipIf(!SERVICE_BIN)(
  "the ink backup against the reference service",
  { timeout: 30_000 },
  () => {
    const fixture = storeFixture();
    let service: RunningService | undefined;
    let accounts = 0;

    beforeAll(async () => {
      service = await startService(SERVICE_BIN as string);
    });
    afterAll(async () => {
      await service?.stop();
      fixture.close();
    });

    /** A new account's client; `fetch` sees every request first. */
    async function account(fetchHook: typeof fetch = fetch) {
      const running = service as RunningService;
      const session = await signIn(running, `ink-${++accounts}@example.test`);
      return () => testClient(running.url, { session, fetch: fetchHook });
    }

    /** A device of the account: its own copy and backup. */
    async function device(
      client: ReturnType<typeof testClient>,
      wrap?: (s: InkBackupService) => InkBackupService,
    ) {
      const { copy } = await filledCopy(fixture);
      const warnings: string[] = [];
      const base = inkBackupService(client);
      const backup = new InkBackup({
        store: copy,
        service: wrap ? wrap(base) : base,
        warn: (message, error) => warnings.push(`${message} ${String(error)}`),
      });
      return { copy, backup, warnings };
    }

    it("a new device restores what another backed up: its own ops and strokes it received", async () => {
      const client = await account();
      const first = await device(client());
      expect(await first.copy.receiveLink(runOf("tablet", 0, 4500))).toBe(true);
      expect(
        await first.copy.saveOps([
          { id: "op-1", stroke_id: "tablet-s1", op: "move", payload: { x: 4, y: 2 } },
          { id: "op-2", stroke_id: "tablet-s3", op: "delete" },
        ]),
      ).toBe(true);
      expect(await first.backup.saveAll()).toBe(true);
      const held = await first.copy.linkHave();

      const second = await device(client());
      expect(await second.backup.backUp()).toBe(true);
      expect(await second.copy.linkHave()).toEqual(held);
      const strokes = (await second.copy.noteStrokes("note-1")) ?? [];
      expect(strokes).toHaveLength(2250);
      expect(strokes.find((s) => s.id === "tablet-s1")).toMatchObject({
        points: [
          [1, 1.25],
          [1.5, -2],
        ],
        ops: [{ id: "tablet-o2" }, { id: "op-1", payload: { x: 4, y: 2 } }],
      });
      expect(strokes.find((s) => s.id === "tablet-s3")?.ops.at(-1)?.op).toBe("delete");
      expect([...first.warnings, ...second.warnings]).toEqual([]);
    });

    it("a device that loses the race reads the state again and sends only what is missing", async () => {
      const client = await account();
      const winner = await device(client());
      await winner.copy.receiveLink(runOf("tablet", 0, 10));
      let raced = false;
      const loser = await device(client(), (real) => ({
        ...real,
        // The other device commits between this one's read and its commit.
        async commitInkBackup(pieces) {
          if (!raced) {
            raced = true;
            expect(await winner.backup.saveAll()).toBe(true);
          }
          return real.commitInkBackup(pieces);
        },
      }));
      await loser.copy.receiveLink(runOf("tablet", 0, 14));
      expect(await loser.backup.saveAll()).toBe(true);
      const state = (await client().getInkBackup(true)) as {
        pieces: { from: number; through: number }[];
      };
      expect(state.pieces.map((p) => [p.from, p.through])).toEqual([
        [0, 10],
        [10, 14],
      ]);
      expect(loser.warnings).toEqual([]);
    });

    it("an upload that never arrived is named by the service and sent again", async () => {
      let dropped = 0;
      let commits = 0;
      const client = await account(async (input, init) => {
        if (String(input).endsWith("/ink-backup/commit")) commits++;
        // Answers the first piece's PUT itself: its bytes never reach storage.
        if (init?.method === "PUT" && String(input).includes("/storage/ink/") && dropped++ === 0) {
          return new Response(null, { status: 200 });
        }
        return fetch(input, init);
      });
      const only = await device(client());
      await only.copy.receiveLink(runOf("tablet", 0, 3000));
      expect(await only.backup.saveAll()).toBe(true);
      expect((await client().getInkBackup()) as object).toEqual({ have: { tablet: 3000 } });
      expect(commits).toBe(2);
      expect(only.warnings).toEqual([]);
    });

    it("starts with the account: a daily backup on focus, everything through sign-out's saveAll", async () => {
      const client = await account();
      const { copy } = await filledCopy(fixture);
      const parts = new AccountParts(null);
      const window = new EventTarget();
      const document = Object.assign(new EventTarget(), { visibilityState: "visible" as const });
      expect(startInkBackup({ copy, api: client(), parts, window, document })).not.toBeNull();
      const [part] = [...parts];
      // The backup at start found nothing to send, so the day stays open.
      expect(await part?.saveAll?.()).toBe(true);

      await copy.receiveLink(runOf("tablet", 0, 6));
      window.dispatchEvent(new Event("focus"));
      await vi.waitFor(async () =>
        expect(await client().getInkBackup()).toEqual({ have: { tablet: 6 } }),
      );
      await copy.receiveLink(runOf("tablet", 6, 8));
      expect(await part?.saveAll?.()).toBe(true);
      expect(await client().getInkBackup()).toEqual({ have: { tablet: 8 } });
      await parts.end();
      expect([...parts]).toEqual([]);
    });
  },
);
