// The sending loop's order rules while a row of another note goes out as the one before it is
// applied: one request at a time in `seq` order, a row sent only after every earlier row of its
// note was applied, a refusal applied before anything else is sent, and a row that cannot be
// sent stopping the loop. The log tells what the service saw and when each answer was applied.

import { afterAll, expect, it } from "vitest";
import { ApiError } from "../api/errors.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { Outbox, type Body, type KindHandler } from "./outbox.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

/** A row of note `note`, named `name`; `kind` defaults to the one that keeps to its note. */
type Row = [name: string, note: string | null, kind?: string];

async function setUp(rows: Row[], options: { failing?: string[]; refused?: string[] } = {}) {
  const opened = await filledCopy(fixture);
  const failing = new Set(options.failing);
  const log: string[] = [];
  const retries: (() => void)[] = [];
  const outbox = new Outbox({
    copy: opened.copy,
    timers: { setTimeout: (run) => retries.push(run), clearTimeout: () => {} },
    warn: () => {},
  });
  let requests = 0;
  const handler = (keepsToItsNote: boolean, extra: Partial<KindHandler> = {}): KindHandler => ({
    keepsToItsNote,
    async send(body: Body) {
      const seq = outbox.inFlight;
      log.push(`send ${String(body.name)}${body.base ? ` on ${String(body.base)}` : ""}`);
      if (++requests > 1) log.push("two requests at once");
      await new Promise((done) => setTimeout(done, 1));
      requests--;
      if (seq !== (await seqOf(String(body.name)))) log.push("not marked in flight");
      if (failing.delete(String(body.name))) throw new ApiError("Network down");
      if (options.refused?.includes(String(body.name))) {
        throw new ApiError("Refused", { status: 422 });
      }
      return body.name;
    },
    // Applying a row rebases its note's later rows, as an accepted note text does.
    async sent(db, _body, answer, row) {
      log.push(`applied ${String(answer)}`);
      await db.execute(
        "UPDATE outbox SET body = json_set(body, '$.base', ?) WHERE note_id = ? AND seq != ?",
        [String(answer), row.note_id, row.seq],
      );
    },
    // A refusal drops the note's later rows, as a refused note create does.
    async refused(db, body, _error, row) {
      log.push(`refused ${String(body.name)}`);
      await db.execute("DELETE FROM outbox WHERE note_id = ? AND seq != ?", [row.note_id, row.seq]);
    },
    ...extra,
  });
  outbox.register("pin:note", handler(true));
  outbox.register("pin:other", handler(false));
  outbox.register("pin:checked", handler(true, { before: async () => true }));
  const seqOf = async (name: string) => {
    const found = await opened.db.select<{ seq: number }>(
      "SELECT seq FROM outbox WHERE json_extract(body, '$.name') = ?",
      [name],
    );
    return found[0]?.seq ?? null;
  };
  for (const [name, note, kind = "pin:note"] of rows) {
    await opened.db.execute("INSERT INTO outbox (kind, note_id, body) VALUES (?, ?, ?)", [
      kind,
      note,
      JSON.stringify({ name }),
    ]);
  }
  const waiting = async () =>
    (
      await opened.db.select<{ name: string }>(
        "SELECT json_extract(body, '$.name') AS name FROM outbox ORDER BY seq",
      )
    ).map((row) => row.name);
  return { ...opened, outbox, log, retries, waiting };
}

it.each<[string, Row[], string[]]>([
  [
    "a row of another note goes out while the one before it is applied",
    [
      ["a1", "a"],
      ["b1", "b"],
      ["c1", "c"],
    ],
    ["send a1", "send b1", "applied a1", "send c1", "applied b1", "applied c1"],
  ],
  [
    "a row of the same note waits until the one before it was applied, and goes rebased",
    [
      ["a1", "a"],
      ["a2", "a"],
      ["b1", "b"],
      ["b2", "b"],
    ],
    [
      "send a1",
      "applied a1",
      "send a2 on a1",
      "send b1",
      "applied a2",
      "applied b1",
      "send b2 on b1",
      "applied b2",
    ],
  ],
  [
    "a row after one of a kind that may touch other rows waits until it was applied",
    [
      ["o1", "o", "pin:other"],
      ["a1", "a"],
      ["b1", "b"],
    ],
    ["send o1", "applied o1", "send a1", "send b1", "applied a1", "applied b1"],
  ],
  [
    "a row with a check before it is sent waits until the one before it was applied",
    [
      ["a1", "a"],
      ["k1", "k", "pin:checked"],
      ["b1", "b"],
    ],
    ["send a1", "applied a1", "send k1", "send b1", "applied k1", "applied b1"],
  ],
  [
    "a row of no note is sent ahead after a row of a note, never the other way",
    [
      ["a1", "a"],
      ["n1", null],
      ["n2", null],
    ],
    ["send a1", "send n1", "applied a1", "applied n1", "send n2", "applied n2"],
  ],
])("%s", async (_, rows, expected) => {
  const { outbox, log, waiting } = await setUp(rows);
  await outbox.flush();
  expect(log).toEqual(expected);
  expect(await waiting()).toEqual([]);
  expect(outbox.inFlight).toBe(null);
});

it("a refused row is applied before the next row goes, even of another note", async () => {
  const rows: Row[] = [
    ["a1", "a"],
    ["b1", "b"],
    ["a2", "a"],
  ];
  const { outbox, log, waiting } = await setUp(rows, { refused: ["a1"] });
  await outbox.flush();
  expect(log).toEqual(["send a1", "refused a1", "send b1", "applied b1"]);
  expect(await waiting()).toEqual([]);
});

it("a row sent ahead that cannot reach the service stops the loop; the retry sends each row once more in order", async () => {
  const rows: Row[] = [
    ["a1", "a"],
    ["b1", "b"],
    ["c1", "c"],
  ];
  const { outbox, log, retries, waiting } = await setUp(rows, { failing: ["b1"] });
  await outbox.flush();
  expect(log).toEqual(["send a1", "send b1", "applied a1"]);
  expect(await waiting()).toEqual(["b1", "c1"]);
  expect(outbox.offline).toBe(true);
  expect(outbox.inFlight).toBe(null);
  expect(retries).toHaveLength(1);

  log.length = 0;
  retries[0]!();
  await outbox.flush();
  expect(log).toEqual(["send b1", "send c1", "applied b1", "applied c1"]);
  expect(await waiting()).toEqual([]);
  expect(outbox.offline).toBe(false);
});

it("when applying a row fails, the row sent ahead is still applied and the loop stops", async () => {
  const rows: Row[] = [
    ["a1", "a"],
    ["b1", "b"],
    ["c1", "c"],
  ];
  const { db, outbox, log, retries, waiting } = await setUp(rows);
  // Applying a1 fails as a full disk would: dropping its row is refused.
  await db.execute(
    "CREATE TRIGGER refuse_a BEFORE DELETE ON outbox WHEN OLD.note_id = 'a'" +
      " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END",
  );
  await outbox.flush();
  expect(log).toEqual(["send a1", "send b1", "applied a1", "applied b1"]);
  expect(await waiting()).toEqual(["a1", "c1"]);
  expect(outbox.inFlight).toBe(null);
  expect(outbox.offline).toBe(true);
  expect(retries).toHaveLength(1);
});
