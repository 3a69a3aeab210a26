import { describe, expect, it } from "vitest";
import { Value } from "../../lib/observable.ts";
import type { OutboxStatus } from "./outbox.ts";
import { syncStatus, watchSync, type SyncFacts } from "./status.ts";

const calm: SyncFacts = { offline: false, waiting: 0, stuck: false, refused: 0 };

describe("the facts, from the live socket, the outbox and the held changes", () => {
  function sources(withOutbox: boolean) {
    const connection = new Value<"connecting" | "connected" | "disconnected">("connecting");
    const outbox = new Value<OutboxStatus>({ offline: false, waiting: 0, stuck: false });
    const held = new Value<readonly { reason: "refused" | "unreachable" }[]>([]);
    const facts = watchSync({ connection, outbox: withOutbox ? outbox : null, held });
    const told: SyncFacts[] = [];
    facts.subscribe((now) => told.push(now));
    return { connection, outbox, held, facts, told };
  }

  it("offline while the socket is lost or the outbox did not get through; waiting counts both kinds of change", () => {
    const { connection, outbox, held, facts, told } = sources(true);
    expect(facts.get()).toEqual(calm);
    connection.set("connected");
    expect(told).toEqual([]);
    outbox.set({ offline: true, waiting: 3, stuck: false });
    expect(facts.get()).toEqual({ ...calm, offline: true, waiting: 3 });
    held.set([{ reason: "unreachable" }, { reason: "refused" }, { reason: "refused" }]);
    expect(facts.get()).toEqual({ offline: true, waiting: 4, stuck: false, refused: 2 });
    outbox.set({ offline: false, waiting: 1, stuck: true });
    // A change held as unreachable says the service was out of reach at its last try.
    expect(facts.get()).toEqual({ offline: true, waiting: 2, stuck: true, refused: 2 });
    held.set([{ reason: "refused" }]);
    expect(facts.get()).toEqual({ offline: false, waiting: 1, stuck: true, refused: 1 });
    connection.set("disconnected");
    expect(facts.get()).toEqual({ offline: true, waiting: 1, stuck: true, refused: 1 });
    expect(told).toHaveLength(5);
  });

  it("without a local copy, the socket and the held changes say it all", () => {
    const { connection, held, facts } = sources(false);
    connection.set("connected");
    held.set([{ reason: "unreachable" }]);
    expect(facts.get()).toEqual({ ...calm, offline: true, waiting: 1 });
    held.set([]);
    connection.set("disconnected");
    expect(facts.get()).toEqual({ ...calm, offline: true });
  });
});

describe("what the status shows", () => {
  it.each<[string, Partial<SyncFacts>, string[]]>([
    ["nothing when everything is sent", {}, []],
    ["offline", { offline: true }, ["Offline"]],
    ["one change being sent", { waiting: 1 }, ["1 change waiting"]],
    [
      "offline with changes waiting",
      { offline: true, waiting: 3 },
      ["Offline", "3 changes waiting"],
    ],
    [
      "a row that cannot be sent",
      { stuck: true, waiting: 2 },
      ["2 changes waiting", "A change cannot be sent"],
    ],
    ["one refused change", { refused: 1 }, ["1 change wasn't saved"]],
    ["refused changes", { refused: 2 }, ["2 changes weren't saved"]],
  ])("%s", (_, facts, texts) => {
    expect(syncStatus({ ...calm, ...facts }).map((entry) => entry.text)).toEqual(texts);
  });

  it.each<[Partial<SyncFacts>, string, string]>([
    [{ waiting: 2 }, "waiting", "2 changes are being sent."],
    [{ waiting: 1, offline: true }, "waiting", "1 change will be sent when the service is back."],
    [
      { refused: 1 },
      "refused",
      "The service refused it. Try again or discard it where you made it.",
    ],
    [
      { refused: 3 },
      "refused",
      "The service refused them. Try again or discard them where you made them.",
    ],
  ])("%j explains %s: %s", (facts, kind, detail) => {
    expect(syncStatus({ ...calm, ...facts }).find((entry) => entry.kind === kind)?.detail).toBe(
      detail,
    );
  });
});
