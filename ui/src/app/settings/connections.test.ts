import { describe, expect, it } from "vitest";
import { POLL_EVERY_MS, POLL_FOR_MS, readStatuses, waitForConnected } from "./connections.ts";

describe("outside connections", () => {
  it("reads every status; a failed read counts as not connected", async () => {
    const statuses = await readStatuses(
      {
        getProviderStatus: async (id) => {
          if (id === "broken") throw new Error("offline");
          return { connected: true, username: "ada" };
        },
        getProviderConnectUrl: async () => ({ url: "" }),
        disconnectProvider: async () => null,
      },
      ["gdrive", "broken"],
    );
    expect(statuses).toEqual({
      gdrive: { connected: true, username: "ada" },
      broken: { connected: false, username: null },
    });
  });

  it.each([
    // answers of successive polls, expected result, polls made
    ["connected on the third look", [false, false, true], true, 3],
    ["a failed look does not end the wait", ["fail", true], true, 2],
    ["gives up after three minutes", [], false, POLL_FOR_MS / POLL_EVERY_MS],
  ] as const)("%s", async (_case, answers, result, polls) => {
    let asked = 0;
    let slept = 0;
    const connected = await waitForConnected(
      {
        getProviderStatus: async () => {
          const answer = answers[asked++] ?? false;
          if (answer === "fail") throw new Error("offline");
          return { connected: answer, username: null };
        },
      },
      "gdrive",
      async (ms) => {
        slept += ms;
      },
    );
    expect(connected).toBe(result);
    expect(asked).toBe(polls);
    expect(slept).toBe(polls * POLL_EVERY_MS);
  });

  it("stops waiting when the view goes away", async () => {
    let asked = 0;
    const connected = await waitForConnected(
      {
        getProviderStatus: async () => {
          asked += 1;
          return { connected: false, username: null };
        },
      },
      "gdrive",
      async () => {},
      () => asked >= 2,
    );
    expect(connected).toBe(false);
    expect(asked).toBe(2);
  });
});
