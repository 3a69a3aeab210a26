import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeAuthService, REDIRECT, signInWith } from "../../../tests/support/auth-service.ts";
import { startServer } from "../../../tests/support/http-server.ts";
import { testClient } from "../../../tests/support/api-client.ts";
import { fakeHost } from "../../../tests/support/fake-host.ts";
import { AuthSession } from "./session.ts";
import { memoryStore, secretStore, sessionStoreFor, type SessionStore } from "./store.ts";

let auth: FakeAuthService;
let sessions: AuthSession[] = [];

beforeEach(async () => {
  auth = await new FakeAuthService().start();
});

afterEach(async () => {
  for (const session of sessions) await session.client.stopAutoRefresh();
  sessions = [];
  await auth.server.close();
});

function authSession(store: SessionStore = memoryStore(), anonKey = "") {
  const session = new AuthSession({ url: auth.server.url, anonKey, store });
  sessions.push(session);
  return session;
}

const signIn = (session: AuthSession) => signInWith(auth, session.client);

describe("PKCE sign-in", () => {
  it("gives a provider URL with an S256 challenge and keeps the verifier in the given store", async () => {
    const store = memoryStore();
    const session = authSession(store);
    const { data } = await session.client.signInWithOAuth({
      provider: "google",
      options: { redirectTo: REDIRECT, skipBrowserRedirect: true },
    });
    const url = new URL(data.url ?? "");
    expect(`${url.origin}${url.pathname}`).toBe(`${auth.server.url}/authorize`);
    expect(url.searchParams.get("provider")).toBe("google");
    expect(url.searchParams.get("redirect_to")).toBe(REDIRECT);
    expect(url.searchParams.get("code_challenge_method")?.toLowerCase()).toBe("s256");
    expect(await store.getItem("trovek-auth-code-verifier")).toBeTruthy();
    expect(auth.server.requests).toHaveLength(0);
  });

  it("exchanges the code with the stored verifier, then holds and reports the session", async () => {
    const store = memoryStore();
    const session = authSession(store);
    await signIn(session);
    expect(await session.accessToken()).toBe(auth.accessToken);
    expect(session.lastReportedToken()).toBe(auth.accessToken);
    expect(await store.getItem("trovek-auth")).toContain(auth.refreshToken);
  });

  it("rejects a code whose verifier does not match", async () => {
    const session = authSession();
    await session.client.signInWithOAuth({
      provider: "google",
      options: { redirectTo: REDIRECT, skipBrowserRedirect: true },
    });
    auth.challenges.set("code-1", "some-other-challenge");
    const { error } = await session.client.exchangeCodeForSession("code-1");
    expect(error).not.toBeNull();
    expect(await session.accessToken()).toBeNull();
  });

  it.each([
    ["with an anon key", "anon-key", "anon-key"],
    ["without one", "", undefined],
  ])("sends the public key %s", async (_name, key, expected) => {
    await signIn(authSession(memoryStore(), key));
    const token = auth.server.requests.find((r) => r.url.startsWith("/token"));
    expect(token?.headers["apikey"]).toBe(expected);
  });
});

describe("refresh and sign-out", () => {
  it("a refresh yields a new token", async () => {
    const session = authSession();
    await signIn(session);
    const before = auth.accessToken;
    await expect(session.refreshSession()).resolves.toBe(true);
    expect(await session.accessToken()).toBe(auth.accessToken);
    expect(auth.accessToken).not.toBe(before);
    expect(session.lastReportedToken()).toBe(auth.accessToken);
  });

  it.each([
    ["an expired access token", -60],
    ["an access token the service no longer accepts", 3600],
  ])("a refused refresh ends the session with %s", async (_name, lifetime) => {
    const session = authSession();
    auth.lifetime = lifetime;
    await signIn(session);
    auth.refuseRefresh = true;
    await expect(session.refreshSession()).resolves.toBe(false);
    expect(await session.accessToken()).toBeNull();
    expect(session.lastReportedToken()).toBeNull();
  });

  it("signing out locally ends the session on this device only", async () => {
    const store = memoryStore();
    const session = authSession(store);
    await signIn(session);
    await session.client.signOut({ scope: "local" });
    expect(auth.server.requests.at(-1)?.url).toBe("/logout?scope=local");
    expect(await session.accessToken()).toBeNull();
    expect(session.lastReportedToken()).toBeNull();
    expect(await store.getItem("trovek-auth")).toBeNull();
  });

  it("signing out here ends the session even when the auth service cannot be told", async () => {
    const store = memoryStore();
    const session = authSession(store);
    await signIn(session);
    auth.dropLogout = true;
    await session.signOutHere();
    expect(await session.accessToken()).toBeNull();
    expect(session.lastReportedToken()).toBeNull();
    expect(await store.getItem("trovek-auth")).toBeNull();
  });

  it("a session kept in the secret store comes back after a restart", async () => {
    const secrets = new Map<string, string>();
    const invoke = async (command: string, args: Record<string, unknown>) => {
      const name = String(args["name"]);
      if (command === "secret_get") return secrets.get(name) ?? null;
      if (command === "secret_set") secrets.set(name, String(args["value"]));
      if (command === "secret_delete") secrets.delete(name);
      return null;
    };
    await signIn(authSession(secretStore(invoke)));
    expect([...secrets.keys()]).toEqual(["trovek-auth"]);
    const restarted = authSession(secretStore(invoke));
    expect(await restarted.accessToken()).toBe(auth.accessToken);
    await restarted.signOutHere();
    expect(secrets.size).toBe(0);
  });

  it("the service client refreshes through the auth session once on 401", async () => {
    const session = authSession();
    await signIn(session);
    const first = auth.accessToken;
    const service = await startServer((request) =>
      request.headers["authorization"] === `Bearer ${first}`
        ? { status: 401 }
        : { body: { ok: true } },
    );
    try {
      const api = testClient(service.url, { session });
      await expect(api.get("/spaces")).resolves.toEqual({ ok: true });
      expect(service.requests.map((r) => r.headers["authorization"])).toEqual([
        `Bearer ${first}`,
        `Bearer ${auth.accessToken}`,
      ]);
    } finally {
      await service.close();
    }
  });
});

describe("where the session is kept", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("the desktop host: the secret store, never local storage", async () => {
    const host = fakeHost();
    host.handlers.set("secret_set", () => null);
    const localStorage = { getItem: vi.fn(), setItem: vi.fn(), removeItem: vi.fn() };
    host.install({ localStorage });
    await sessionStoreFor(true).setItem("trovek-auth", "session");
    expect(host.calls).toEqual([
      { command: "secret_set", args: { name: "trovek-auth", value: "session" } },
    ]);
    expect(localStorage.setItem).not.toHaveBeenCalled();
  });

  it("a plain browser: local storage", async () => {
    const localStorage = { getItem: vi.fn(), setItem: vi.fn(), removeItem: vi.fn() };
    vi.stubGlobal("window", { localStorage });
    await sessionStoreFor(false).setItem("trovek-auth", "session");
    expect(localStorage.setItem).toHaveBeenCalledWith("trovek-auth", "session");
  });
});
