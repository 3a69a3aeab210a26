import { afterAll, describe, expect, it } from "vitest";
import { ApiError } from "../api/errors.ts";
import { cachedReader } from "./read-cache.ts";
import { storeFixture } from "./testing.ts";

const fixture = storeFixture();
afterAll(() => fixture.close());

const offline = new ApiError("Failed to fetch");
const serverDown = new ApiError("Bad gateway", { status: 502 });
const refused = new ApiError("Not found", { status: 404 });

async function readerWith(remembered: unknown) {
  const { copy } = await fixture.copy(fixture.name());
  if (remembered !== undefined) await copy.remember("spaces", remembered);
  return { copy, read: cachedReader(copy) };
}

describe("the offline read cache", () => {
  it("remembers a successful answer for later", async () => {
    const { copy, read } = await readerWith(undefined);
    expect(await read("spaces", async () => [{ id: "s1" }])).toEqual([{ id: "s1" }]);
    expect(await copy.recall("spaces")).toEqual([{ id: "s1" }]);
  });

  it.each([
    ["offline, with an answer remembered", offline, [{ id: "old" }], [{ id: "old" }]],
    ["a server failure, with an answer remembered", serverDown, [{ id: "old" }], [{ id: "old" }]],
    ["offline, with nothing remembered", offline, undefined, offline],
    ["a refusal, even with an answer remembered", refused, [{ id: "old" }], refused],
  ])("when the fetch fails %s", async (_, failure, remembered, outcome) => {
    const { read } = await readerWith(remembered);
    const result = read("spaces", () => Promise.reject(failure));
    if (outcome instanceof Error) await expect(result).rejects.toBe(outcome);
    else expect(await result).toEqual(outcome);
  });

  it("rethrows every failure without a local copy", async () => {
    const read = cachedReader(null);
    await expect(read("spaces", () => Promise.reject(offline))).rejects.toBe(offline);
    expect(await read("spaces", async () => "fresh")).toBe("fresh");
  });

  it("shares one fetch per key until it settles", async () => {
    const { read } = await readerWith(undefined);
    let fetches = 0;
    let finish: (value: string) => void = () => {};
    const fetch = () => {
      fetches++;
      return new Promise<string>((done) => (finish = done));
    };
    const first = read("spaces", fetch);
    const second = read("spaces", fetch);
    const other = read("space:s1", async () => "other");
    finish("answer");
    expect(await Promise.all([first, second, other])).toEqual(["answer", "answer", "other"]);
    expect(fetches).toBe(1);
    expect(await read("spaces", async () => "again")).toBe("again");
  });
});
