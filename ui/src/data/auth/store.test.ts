import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { secretStore } from "./store.ts";

const UNAVAILABLE =
  "The system's secret store isn't available: The name org.freedesktop.secrets was not provided";

/** The host's secret commands over a map; `failure` makes every call reject with it. */
function secretHost() {
  const secrets = new Map<string, string>();
  const host = {
    secrets,
    failure: null as string | null,
    calls: [] as string[],
    invoke: async (command: string, args: Record<string, unknown>) => {
      host.calls.push(command);
      if (host.failure) throw host.failure;
      const name = String(args["name"]);
      if (command === "secret_get") return secrets.get(name) ?? null;
      if (command === "secret_set") secrets.set(name, String(args["value"]));
      if (command === "secret_delete") secrets.delete(name);
      return null;
    },
  };
  return host;
}

let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe("the secret store", () => {
  it("keeps, reads and deletes each key as a secret of that name", async () => {
    const host = secretHost();
    const store = secretStore(host.invoke);
    await store.setItem("trovek-auth", '{"access_token":"a"}');
    expect(host.secrets.get("trovek-auth")).toBe('{"access_token":"a"}');
    expect(await secretStore(host.invoke).getItem("trovek-auth")).toBe('{"access_token":"a"}');
    await store.removeItem("trovek-auth");
    expect(await store.getItem("trovek-auth")).toBeNull();
    expect(host.calls).toEqual(["secret_set", "secret_get", "secret_delete"]);
  });

  it("asks the host for each key once per page", async () => {
    const host = secretHost();
    host.secrets.set("trovek-auth", "stored");
    const store = secretStore(host.invoke);
    expect(await store.getItem("trovek-auth")).toBe("stored");
    expect(await store.getItem("trovek-auth")).toBe("stored");
    expect(await store.getItem("trovek-auth-code-verifier")).toBeNull();
    expect(await store.getItem("trovek-auth-code-verifier")).toBeNull();
    expect(host.calls).toEqual(["secret_get", "secret_get"]);
  });

  it("without a secret service keeps the session in memory for the run, saying so once", async () => {
    const host = secretHost();
    const store = secretStore(host.invoke);
    await store.setItem("trovek-auth", "the-session");
    host.failure = UNAVAILABLE;

    // What this run knew stays readable; changes live in memory from now on.
    expect(await store.getItem("trovek-auth")).toBe("the-session");
    await store.setItem("trovek-auth-code-verifier", "the-verifier");
    expect(await store.getItem("trovek-auth-code-verifier")).toBe("the-verifier");
    await store.removeItem("trovek-auth");
    expect(await store.getItem("trovek-auth")).toBeNull();

    expect(host.calls).toEqual(["secret_set", "secret_set"]);
    expect(warn).toHaveBeenCalledTimes(1);
    const logged = warn.mock.calls.flat().join(" ");
    expect(logged).toContain(UNAVAILABLE);
    expect(logged).not.toMatch(/the-session|the-verifier/);
  });

  it("any other failure reaches the caller and the store keeps using the host", async () => {
    const host = secretHost();
    const store = secretStore(host.invoke);
    host.failure = 'Not a secret name: "a b"';
    await expect(store.setItem("a b", "x")).rejects.toBe('Not a secret name: "a b"');
    host.failure = null;
    await store.setItem("trovek-auth", "s");
    expect(host.secrets.get("trovek-auth")).toBe("s");
    expect(warn).not.toHaveBeenCalled();
  });
});
