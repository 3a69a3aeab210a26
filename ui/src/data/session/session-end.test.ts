// The account's work ends with its session, however the session ends. The real auth client,
// gate, parts and account work; at the edges, a fake auth service (which can refuse a refresh)
// and a fake host (whose secret store can refuse a delete).

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeAuthService, signInWith } from "../../../tests/support/auth-service.ts";
import { AuthSession } from "../auth/session.ts";
import { secretStore } from "../auth/store.ts";
import { AccountParts } from "./account-parts.ts";
import { AccountWork } from "./account-work.ts";
import { gateView, SessionGate } from "./gate.ts";
import { signOut, type SignOutDeps } from "./sign-out.ts";

/** Stands in for the outbox engine and live socket of one account. */
interface Engine {
  userId: string;
  stops: number;
}

let auth: FakeAuthService;
let session: AuthSession;

beforeEach(async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  auth = await new FakeAuthService().start();
});

afterEach(async () => {
  await session.client.stopAutoRefresh();
  await auth.server.close();
  vi.restoreAllMocks();
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** One window: its host, auth session and gate, and the workspace starting the account's work. */
async function openWindow() {
  const secrets = new Map<string, string>();
  const host = { refuseDelete: false, calls: [] as string[] };
  const invoke = async (command: string, args: Record<string, unknown> = {}) => {
    host.calls.push(command);
    const name = String(args["name"]);
    if (command === "secret_get") return secrets.get(name) ?? null;
    if (command === "secret_set") secrets.set(name, String(args["value"]));
    if (command === "secret_delete") {
      if (host.refuseDelete) throw "The keyring refused to remove the item";
      secrets.delete(name);
    }
    return null;
  };
  session = new AuthSession({ url: auth.server.url, anonKey: "", store: secretStore(invoke) });
  const parts = new AccountParts(invoke);
  const engines: Engine[] = [];
  const work = new AccountWork(parts, (userId) => {
    const engine = { userId, stops: 0 };
    engines.push(engine);
    parts.add({ stop: () => void (engine.stops += 1) });
    return engine;
  });
  const gate = new SessionGate({
    getSession: async () => (await session.client.getSession()).data.session,
    onSessionChange: (listener) => {
      session.client.onAuthStateChange((_event, changed) => listener(changed));
    },
    finishRedirect: null,
    checkAccount: async () => ({}),
    signOut: async () => {},
    endAccountWork: () => parts.end(),
    signIn: async () => {},
    cancelSignIn: async () => {},
    pill: null,
  });
  // The workspace asks for the account's work whenever the application shows.
  gate.subscribe((state) => {
    if (gateView(state) === "app" && state.session) work.for(state.session.user.id);
  });
  await gate.start();
  let covered = 0;
  const signOutDeps: SignOutDeps = {
    kept: null,
    parts,
    endSession: () => session.signOutHere(),
    fade: () => {
      covered += 1;
      return { covered: Promise.resolve(), lift: () => void (covered -= 1) };
    },
    restart: () => {},
  };
  const signIn = async () => {
    await signInWith(auth, session.client);
    await settle();
  };
  const running = () => engines.filter((engine) => engine.stops === 0);
  return { gate, host, engines, running, signIn, signOutDeps, covered: () => covered };
}

describe("a refresh the auth service refuses", () => {
  it.each([
    ["another account", { id: "user-2", email: "grace@example.com", name: "Grace" }],
    ["the same account again", { id: "user-1", email: "ada@example.com", name: "Ada" }],
  ])(
    "ends the account's work as signing out does, and %s signing in next gets one engine",
    async (_name, next) => {
      const window = await openWindow();
      await window.signIn();
      expect(window.running().map((engine) => engine.userId)).toEqual(["user-1"]);

      auth.refuseRefresh = true;
      await expect(session.refreshSession()).resolves.toBe(false);
      await settle();
      expect(gateView(window.gate.get())).toBe("sign-in");
      expect(window.engines.map((engine) => engine.stops)).toEqual([1]);
      expect(window.host.calls).toEqual(
        expect.arrayContaining(["relay_set_secret", "alerts_clear", "direct_link_stop"]),
      );

      auth.refuseRefresh = false;
      auth.user = next;
      await window.signIn();
      expect(gateView(window.gate.get())).toBe("app");
      expect(window.engines.map((engine) => engine.stops)).toEqual([1, 0]);
      expect(window.running().map((engine) => engine.userId)).toEqual([next.id]);
    },
  );
});

describe("signing out when the secret store refuses to delete the session", () => {
  it("uncovers the window, keeps the account signed in and working, and can be tried again", async () => {
    const window = await openWindow();
    await window.signIn();
    window.host.refuseDelete = true;
    window.host.calls.length = 0;

    await expect(signOut(window.signOutDeps)).rejects.toBe(
      "The keyring refused to remove the item",
    );
    await settle();
    expect(window.covered()).toBe(0);
    expect(gateView(window.gate.get())).toBe("app");
    expect(await session.accessToken()).toBe(auth.accessToken);
    expect(window.running().map((engine) => engine.userId)).toEqual(["user-1"]);
    expect(window.host.calls).not.toContain("relay_set_secret");

    window.host.refuseDelete = false;
    await signOut(window.signOutDeps);
    expect(gateView(window.gate.get())).toBe("sign-in");
    expect(window.engines.map((engine) => engine.stops)).toEqual([1]);
  });
});
