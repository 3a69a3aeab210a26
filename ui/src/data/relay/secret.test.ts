import { afterEach, describe, expect, it, vi } from "vitest";
import type { HostInvoke } from "../../lib/host.ts";
import { AccountParts } from "../session/account-parts.ts";
import { feedRelaySecret } from "./secret.ts";

afterEach(() => {
  vi.restoreAllMocks();
});

function recordingHost(fail?: string) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const host: HostInvoke = async (command, args) => {
    calls.push([command, args]);
    if (fail) throw fail;
  };
  return { host, calls, parts: new AccountParts(host) };
}

describe("feeding the relay its secret", () => {
  it("hands the service's secret to the host", async () => {
    const { host, calls, parts } = recordingHost();
    await feedRelaySecret({ host, parts, fetchSecret: async () => ({ secret: "s3cr3t" }) });
    expect(calls).toEqual([["relay_set_secret", { secret: "s3cr3t" }]]);
  });

  it.each<[string, () => Promise<{ secret: unknown }>, string | undefined]>([
    ["the service cannot be reached", () => Promise.reject(new TypeError("offline")), undefined],
    ["the service sends no secret", async () => ({ secret: undefined }), undefined],
    ["the host's relay fails", async () => ({ secret: "s" }), "relay gone"],
  ])("when %s, warns and gives up quietly", async (_, fetchSecret, fail) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { host, calls, parts } = recordingHost(fail);
    await expect(feedRelaySecret({ host, parts, fetchSecret })).resolves.toBeUndefined();
    expect(calls.filter(([, args]) => args?.["secret"] === undefined)).toEqual([]);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("is quiet about a host built without the relay", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { host, parts } = recordingHost("relay_set_secret is not available in this build");
    await feedRelaySecret({ host, parts, fetchSecret: async () => ({ secret: "s" }) });
    expect(warn).not.toHaveBeenCalled();
  });

  it("does not give a secret that arrives after signing out cleared it", async () => {
    const { host, calls, parts } = recordingHost();
    let answer!: (value: { secret: string }) => void;
    const feeding = feedRelaySecret({
      host,
      parts,
      fetchSecret: () => new Promise((resolve) => (answer = resolve)),
    });
    await parts.end();
    answer({ secret: "late" });
    await feeding;
    expect(calls).toEqual([
      ["relay_set_secret", { secret: null }],
      ["alerts_clear", {}],
      ["direct_link_stop", {}],
    ]);
  });
});
