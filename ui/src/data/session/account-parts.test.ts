import { afterEach, describe, expect, it, vi } from "vitest";
import { AccountParts } from "./account-parts.ts";

afterEach(() => vi.restoreAllMocks());

describe("the end of the account's work", () => {
  it("stops every part at once and only once, lets them go, and waits for the slow ones", async () => {
    const host = vi.fn(async () => {});
    const parts = new AccountParts(host);
    const stopped: string[] = [];
    let outboxDone!: () => void;
    parts.add({ stop: () => void stopped.push("live") });
    parts.add({
      stop: () => {
        stopped.push("outbox");
        return new Promise<void>((resolve) => (outboxDone = resolve));
      },
    });
    let ended = false;
    const ending = parts.end().then(() => (ended = true));
    expect(stopped).toEqual(["live", "outbox"]);
    expect([...parts]).toEqual([]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ended).toBe(false);
    outboxDone();
    await ending;
    await parts.end();
    expect(stopped).toEqual(["live", "outbox"]);
    expect(host).toHaveBeenCalledTimes(3);
  });

  it("ends the parts of the next account, which start after it, in their turn", async () => {
    const parts = new AccountParts(null);
    const stopped: string[] = [];
    parts.add({ stop: () => void stopped.push("first account") });
    await parts.end();
    parts.add({ stop: () => void stopped.push("second account") });
    await parts.end();
    expect(stopped).toEqual(["first account", "second account"]);
  });

  it("stops the other parts when one fails to, and logs it", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const parts = new AccountParts(null);
    const stopped: string[] = [];
    parts.add({
      stop: () => {
        throw new Error("already gone");
      },
    });
    parts.add({ stop: async () => Promise.reject(new Error("socket refused")) });
    parts.add({ stop: () => void stopped.push("outbox") });
    await parts.end();
    expect(stopped).toEqual(["outbox"]);
    expect(warn.mock.calls.map(([, error]) => String(error))).toEqual([
      "Error: already gone",
      "Error: socket refused",
    ]);
  });

  it("leaves out a part that was removed", async () => {
    const parts = new AccountParts(null);
    const stop = vi.fn();
    const remove = parts.add({ stop });
    remove();
    await parts.end();
    expect(stop).not.toHaveBeenCalled();
  });
});
