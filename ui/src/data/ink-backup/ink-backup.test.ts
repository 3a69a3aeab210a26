import { afterAll, describe, expect, it } from "vitest";
import { ApiError } from "../api/errors.ts";
import { storeFixture } from "../store/testing.ts";
import { InkBackup, localDay } from "./ink-backup.ts";
import { encodePiece, gzip } from "./piece.ts";
import { FakeBackup, runOf } from "./testing.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

const moved = () => new ApiError("moved", { status: 409, answer: { code: "backup_moved" } });

/** A device with its own copy, backing up to `service`; `holds` are runs its copy holds. */
async function device(
  options: { service?: FakeBackup; entriesPerPiece?: number; piecesPerCommit?: number } = {},
) {
  const { copy } = await fixture.copy(fixture.name());
  await copy.filled();
  const service = options.service ?? new FakeBackup();
  const warnings: string[] = [];
  let day = "2026-12-15";
  const backup = new InkBackup({
    store: copy,
    service,
    today: () => day,
    warn: (message, error) =>
      warnings.push(`${message} ${error instanceof Error ? error.message : String(error)}`),
    ...(options.entriesPerPiece ? { entriesPerPiece: options.entriesPerPiece } : {}),
    ...(options.piecesPerCommit ? { piecesPerCommit: options.piecesPerCommit } : {}),
  });
  const hold = async (origin: string, from: number, through: number) =>
    expect(await copy.receiveLink(runOf(origin, from, through))).toBe(true);
  const nextDay = (next: string) => (day = next);
  return { copy, service, backup, warnings, hold, nextDay };
}

describe("restoring the backup", () => {
  it("brings every device's ink once, and asks nothing more while the state covers it", async () => {
    const service = new FakeBackup();
    await service.hold(runOf("a", 0, 4), runOf("a", 4, 9), runOf("b", 0, 3));
    const { copy, backup, warnings } = await device({ service });

    expect(await backup.backUp()).toBe(true);
    expect(await copy.linkHave()).toEqual({ a: 9, b: 3 });
    const strokes = await copy.noteStrokes("note-1");
    expect(strokes?.map((s) => s.id).sort()).toEqual(
      ["a-s1", "a-s3", "a-s5", "a-s7", "a-s9", "b-s1", "b-s3"].sort(),
    );
    expect(strokes?.find((s) => s.id === "a-s5")?.points).toEqual([
      [5, 1.25],
      [5.5, -2],
    ]);
    expect(await copy.backupRestored()).toBe(true);

    await backup.backUp();
    await backup.saveAll();
    expect(service.requests).toEqual(["GET restore"]);
    expect(warnings).toEqual([]);
  });

  it.each<[string, (service: FakeBackup) => Promise<void>, string]>([
    [
      "a piece holding fewer blobs than strokes",
      async (service) => {
        const piece = encodePiece(runOf("a", 0, 4));
        const cut = piece.subarray(0, piece.lastIndexOf(1) - 1);
        service.damaged.set("held-1", await gzip(cut));
      },
      "Ink backup: a piece cut short",
    ],
    [
      "a piece its storage has lost",
      async (service) => void service.bytes.delete("held-1"),
      "Ink backup: storage answered 404",
    ],
    [
      "a piece starting past what is held",
      async (service) => {
        service.runs.clear();
        await service.hold(runOf("a", 2, 4));
      },
      "Ink backup: a piece of a left a gap",
    ],
  ])("fails on %s, stores nothing and tries again next time", async (_name, damage, message) => {
    const service = new FakeBackup();
    await service.hold(runOf("a", 0, 4));
    await damage(service);
    const { copy, backup, warnings } = await device({ service });

    await backup.backUp();
    expect(warnings).toEqual([`Ink backup: restore ${message}`]);
    expect(await copy.backupRestored()).toBe(false);
    expect(await copy.linkHave()).toEqual({});

    service.damaged.clear();
    service.runs.clear();
    await service.hold(runOf("a", 0, 4));
    await backup.backUp();
    expect(await copy.linkHave()).toEqual({ a: 4 });
    expect(await copy.backupRestored()).toBe(true);
  });
});

describe("backing up", () => {
  it("once a day; saveAll sends new ink that day all the same", async () => {
    const { service, backup, hold, nextDay, copy } = await device();
    await hold("a", 0, 4);
    expect(await backup.backUp()).toBe(true);
    expect(service.pieces("a")).toEqual([[0, 4]]);
    expect(await copy.backupDay()).toBe("2026-12-15");

    await hold("a", 4, 6);
    service.requests.length = 0;
    expect(await backup.backUp()).toBe(false);
    expect(service.requests).toEqual([]);
    expect(await backup.saveAll()).toBe(true);
    expect(service.pieces("a")).toEqual([
      [0, 4],
      [4, 6],
    ]);

    await hold("a", 6, 7);
    nextDay("2026-12-16");
    expect(await backup.backUp()).toBe(true);
    expect(service.have()).toEqual({ a: 7 });
  });

  it("with nothing newer sends no piece; a new page asks once", async () => {
    const service = new FakeBackup();
    await service.hold(runOf("a", 0, 5));
    const { backup, copy } = await device({ service });
    expect(await backup.saveAll()).toBe(true);
    const again = new InkBackup({ store: copy, service, today: () => "2026-12-15" });
    service.requests.length = 0;
    expect(await again.backUp()).toBe(true);
    expect(service.requests).toEqual(["GET"]);
  });

  it.each<[string, number, boolean, number]>([
    ["accepted after two refusals", 2, true, 3],
    ["refused three times", 3, false, 3],
  ])(
    "reads the state again after another device committed first: %s",
    async (_name, refusals, saved, reads) => {
      const { service, backup, hold, warnings } = await device();
      await hold("a", 0, 4);
      service.commitFailures = Array.from({ length: refusals }, moved);
      expect(await backup.saveAll()).toBe(saved);
      expect(service.requests.filter((r) => r === "GET")).toHaveLength(reads);
      expect(service.pieces("a")).toEqual(saved ? [[0, 4]] : []);
      expect(warnings).toEqual([]);
    },
  );

  it.each<[string, number[], boolean, string[]]>([
    ["once: that piece goes again", [1], true, ["upload 2", "commit 2", "upload 1", "commit 2"]],
    [
      "every time: the backup gives up after two more tries",
      [0, 2, 3],
      false,
      ["upload 2", "commit 2", "upload 1", "commit 2", "upload 1", "commit 2"],
    ],
  ])("uploads a piece again that did not arrive %s", async (_name, lost, saved, requests) => {
    const { service, backup, hold, warnings } = await device({ entriesPerPiece: 2 });
    await hold("a", 0, 4);
    service.lost = new Set(lost);
    expect(await backup.saveAll()).toBe(saved);
    expect(service.requests.slice(2)).toEqual(requests);
    expect(service.pieces("a")).toEqual(
      saved
        ? [
            [0, 2],
            [2, 4],
          ]
        : [],
    );
    expect(warnings).toEqual(saved ? [] : ["Ink backup: missing"]);
  });

  it("a failure other than a refusal is logged and leaves the day unset", async () => {
    const { service, backup, hold, warnings, copy } = await device();
    await hold("a", 0, 4);
    service.commitFailures = [new ApiError("The service is down", { status: 503 })];
    expect(await backup.backUp()).toBe(false);
    expect(warnings).toEqual(["Ink backup: The service is down"]);
    expect(await copy.backupDay()).toBeNull();
    expect(await backup.backUp()).toBe(true);
  });

  it("sends a run again from where the backup asks, through all that is held", async () => {
    const service = new FakeBackup();
    await service.hold(runOf("a", 0, 40), runOf("a", 40, 100));
    service.compactFrom = { a: 40 };
    const { backup, hold } = await device({ service });
    await backup.restore();
    await hold("a", 100, 120);
    expect(await backup.saveAll()).toBe(true);
    expect(service.pieces("a")).toEqual([
      [0, 40],
      [40, 120],
    ]);
  });

  it.each<[string, Record<string, number>, number, [number, number][], string[]]>([
    [
      "a large backup commits in steps within the cap",
      {},
      4,
      [
        [0, 1],
        [1, 2],
        [2, 4],
      ],
      ["commit 3", "commit 2"],
    ],
    [
      "a run sent again stays whole in one commit",
      { b: 0 },
      6,
      [
        [0, 2],
        [2, 4],
        [4, 6],
      ],
      ["commit 3", "commit 1", "commit 3"],
    ],
    [
      "a run too long to send again in one commit continues instead",
      { a: 0 },
      4,
      [
        [0, 1],
        [1, 2],
        [2, 4],
      ],
      ["commit 3", "commit 2"],
    ],
  ])("%s", async (_name, compactFrom, bHeld, bPieces, commits) => {
    const service = new FakeBackup();
    service.piecesPerCommit = 3;
    // Held before in pieces of one entry, as small daily backups leave them.
    await service.hold(runOf("a", 0, 1), runOf("a", 1, 2), runOf("b", 0, 1), runOf("b", 1, 2));
    const { backup, hold } = await device({ service, entriesPerPiece: 2, piecesPerCommit: 3 });
    await backup.restore();
    service.compactFrom = compactFrom;
    await hold("a", 2, 10);
    await hold("b", 2, bHeld);
    service.requests.length = 0;
    expect(await backup.saveAll()).toBe(true);
    expect(service.requests.filter((r) => r.startsWith("commit"))).toEqual(commits);
    expect(service.pieces("a")).toEqual([
      [0, 1],
      [1, 2],
      [2, 4],
      [4, 6],
      [6, 8],
      [8, 10],
    ]);
    expect(service.pieces("b")).toEqual(bPieces);
  });

  it("shares one run between daily calls; saveAll waits for it and finds it done", async () => {
    const { service, backup, hold } = await device();
    await hold("a", 0, 4);
    const first = backup.backUp();
    expect(backup.backUp()).toBe(first);
    const all = backup.saveAll();
    expect(await Promise.all([first, all])).toEqual([true, true]);
    expect(service.requests.filter((r) => r.startsWith("commit"))).toEqual(["commit 1"]);
  });
});

describe("localDay", () => {
  it.each([
    [new Date(2026, 0, 5, 23, 59), "2026-01-05"],
    [new Date(2026, 11, 31, 0, 0), "2026-12-31"],
  ])("of %s is %s", (date, day) => {
    expect(localDay(date)).toBe(day);
  });
});
