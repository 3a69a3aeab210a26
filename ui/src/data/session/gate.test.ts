import type { Session } from "@supabase/auth-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors.ts";
import { gateView, SessionGate, type GateDeps } from "./gate.ts";
import { SignInCancelled } from "./sign-in.ts";

function session(userId: string): Session {
  return { access_token: `token-${userId}`, user: { id: userId } } as Session;
}

/** Promises the test settles by hand. */
function pending<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function setUp(stored: Session | null, overrides: Partial<GateDeps> = {}) {
  let announce: (session: Session | null) => void = () => {};
  const checks: { signal: AbortSignal; answer: ReturnType<typeof pending<unknown>> }[] = [];
  const pillStyles: string[] = [];
  const deps: GateDeps = {
    getSession: async () => stored,
    onSessionChange: (listener) => {
      announce = listener;
    },
    finishRedirect: null,
    checkAccount: (signal) => {
      const answer = pending<unknown>();
      checks.push({ signal, answer });
      return answer.promise;
    },
    signOut: vi.fn(async () => announce(null)),
    endAccountWork: vi.fn(async () => {}),
    signIn: vi.fn(async () => {}),
    cancelSignIn: vi.fn(async () => {}),
    pill: {
      shownStyle: async () => "icon",
      apply: async (style) => void pillStyles.push(style),
    },
    ...overrides,
  };
  const gate = new SessionGate(deps);
  const views: string[] = [];
  gate.subscribe((state) => {
    const view = gateView(state);
    if (views.at(-1) !== view) views.push(view);
  });
  return { gate, deps, checks, pillStyles, views, announce: (s: Session | null) => announce(s) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the start-up gate", () => {
  it("shows nothing until the session is known, then the sign-in screen without one", async () => {
    const stored = pending<Session | null>();
    const { gate, views, checks } = setUp(null, { getSession: () => stored.promise });
    expect(gateView(gate.get())).toBe("nothing");
    const starting = gate.start();
    await settle();
    expect(gateView(gate.get())).toBe("nothing");
    stored.resolve(null);
    await starting;
    expect(views).toEqual(["sign-in"]);
    expect(checks).toHaveLength(0);
  });

  it("with a session, shows the application only once the account check passed", async () => {
    const { gate, checks, views, pillStyles } = setUp(session("u1"));
    await gate.start();
    expect(gateView(gate.get())).toBe("nothing");
    expect(checks).toHaveLength(1);
    checks[0]?.answer.resolve({ id: "u1" });
    await settle();
    expect(gate.get().verifiedUserId).toBe("u1");
    expect(views).toEqual(["nothing", "app"]);
    expect(pillStyles).toEqual(["icon"]);
  });

  it.each([
    ["offline", new ApiError("Failed to fetch")],
    ["a server error", new ApiError("502 Bad Gateway", { status: 502 })],
    ["a refused token", new ApiError("401 Unauthorized", { status: 401 })],
  ])("opens the application when the check fails with %s", async (_name, failure) => {
    const { gate, checks, deps } = setUp(session("u1"));
    await gate.start();
    checks[0]?.answer.reject(failure);
    await settle();
    expect(gateView(gate.get())).toBe("app");
    expect(deps.signOut).not.toHaveBeenCalled();
  });

  it("gives up on the check after 8 seconds and opens the application", async () => {
    vi.useFakeTimers();
    const { gate, checks } = setUp(session("u1"), {
      checkAccount: (signal) =>
        new Promise((_, reject) => {
          checks.push({ signal, answer: pending() });
          signal.addEventListener("abort", () => reject(new ApiError("aborted")));
        }),
    });
    await gate.start();
    await vi.advanceTimersByTimeAsync(7999);
    expect(checks[0]?.signal.aborted).toBe(false);
    expect(gateView(gate.get())).toBe("nothing");
    await vi.advanceTimersByTimeAsync(1);
    expect(checks[0]?.signal.aborted).toBe(true);
    expect(gateView(gate.get())).toBe("app");
  });

  it.each([
    [
      "the service's text",
      "Ask your administrator for access.",
      "Ask your administrator for access.",
    ],
    ["no text", null, "This account is not allowed to use Trovek yet."],
  ])("a 403 with %s signs out and shows it on the sign-in screen", async (_n, detail, shown) => {
    const { gate, checks, deps, views } = setUp(session("u1"));
    await gate.start();
    checks[0]?.answer.reject(new ApiError(detail ?? "403 Forbidden", { status: 403, detail }));
    await settle();
    expect(deps.signOut).toHaveBeenCalledTimes(1);
    expect(gate.get()).toMatchObject({ session: null, error: shown, verifiedUserId: null });
    expect(views).toEqual(["nothing", "sign-in"]);
  });

  it("checks again when another user signs in, and ignores the answer for the earlier one", async () => {
    const { gate, checks, announce } = setUp(session("u1"));
    await gate.start();
    announce(session("u2"));
    checks[0]?.answer.resolve({ id: "u1" });
    await settle();
    expect(gateView(gate.get())).toBe("nothing");
    checks[1]?.answer.resolve({ id: "u2" });
    await settle();
    expect(gate.get().verifiedUserId).toBe("u2");
    expect(gateView(gate.get())).toBe("app");
  });

  it("a refusal for the earlier user does not sign out the one who signed in since", async () => {
    const { gate, checks, announce, deps } = setUp(session("u1"));
    await gate.start();
    announce(session("u2"));
    checks[0]?.answer.reject(new ApiError("403 Forbidden", { status: 403 }));
    await settle();
    expect(deps.signOut).not.toHaveBeenCalled();
    expect(gate.get()).toMatchObject({ error: null, session: { user: { id: "u2" } } });
  });

  it("a refreshed session of the same user keeps the application without a new check", async () => {
    const { gate, checks, announce } = setUp(session("u1"));
    await gate.start();
    checks[0]?.answer.resolve({});
    await settle();
    announce({ ...session("u1"), access_token: "fresh" });
    expect(checks).toHaveLength(1);
    expect(gateView(gate.get())).toBe("app");
  });

  it("after the session ends, signing in again as the same user is checked again", async () => {
    const { gate, checks, announce, pillStyles } = setUp(session("u1"));
    await gate.start();
    checks[0]?.answer.resolve({});
    await settle();
    announce(null);
    await settle();
    expect(gateView(gate.get())).toBe("sign-in");
    announce(session("u1"));
    expect(gateView(gate.get())).toBe("nothing");
    expect(checks).toHaveLength(2);
    expect(pillStyles).toEqual(["icon", "off"]);
  });

  it.each([
    ["when the session ends", null, 1],
    ["when another user's session takes its place", session("u2"), 1],
    ["not for a refreshed session of the same user", { ...session("u1"), access_token: "new" }, 0],
  ])("ends the account's work %s", async (_name, next, ended) => {
    const { gate, checks, announce, deps } = setUp(session("u1"));
    await gate.start();
    checks[0]?.answer.resolve({});
    await settle();
    expect(deps.endAccountWork).not.toHaveBeenCalled();
    announce(next);
    announce(next);
    expect(deps.endAccountWork).toHaveBeenCalledTimes(ended);
  });

  it("has no account's work to end before a session arrives", async () => {
    const { gate, announce, deps } = setUp(null);
    await gate.start();
    announce(null);
    expect(deps.endAccountWork).not.toHaveBeenCalled();
  });

  it("a session announced while the stored one is read wins", async () => {
    const stored = pending<Session | null>();
    const { gate, announce } = setUp(null, { getSession: () => stored.promise });
    const starting = gate.start();
    await settle();
    announce(session("u3"));
    stored.resolve(null);
    await starting;
    expect(gate.get().session?.user.id).toBe("u3");
  });

  it("shows a failed return from the sign-in page on the sign-in screen", async () => {
    const { gate } = setUp(null, {
      finishRedirect: async () => {
        throw new Error("The sign-in was cancelled");
      },
    });
    await gate.start();
    expect(gate.get()).toMatchObject({ session: null, error: "The sign-in was cancelled" });
  });
});

describe("the back pill's style", () => {
  it("is the stored style while the application shows and off otherwise, the latest change winning", async () => {
    const style = pending<string>();
    const { gate, checks, announce, pillStyles } = setUp(session("u1"), {
      pill: {
        shownStyle: () => style.promise,
        apply: async (chosen) => void pillStyles.push(chosen),
      },
    });
    await gate.start();
    checks[0]?.answer.resolve({});
    await settle();
    announce(null);
    await settle();
    style.resolve("full");
    await settle();
    expect(pillStyles).toEqual(["off"]);
  });

  it("is off when the settings cannot be read, and a refused style is only logged", async () => {
    const { gate, checks, pillStyles } = setUp(session("u1"), {
      pill: {
        shownStyle: async () => {
          throw new Error("offline");
        },
        apply: async (chosen) => {
          pillStyles.push(chosen);
          throw "the window system refused";
        },
      },
    });
    await gate.start();
    checks[0]?.answer.resolve({});
    await settle();
    expect(pillStyles).toEqual(["off"]);
    expect(console.warn).toHaveBeenCalled();
  });
});

describe("signing in from the screen", () => {
  it("clears the error, is busy while the flow runs, and shows its failure", async () => {
    const flow = pending<unknown>();
    const { gate } = setUp(null, {
      finishRedirect: async () => {
        throw new Error("earlier failure");
      },
      signIn: () => flow.promise,
    });
    await gate.start();
    const signingIn = gate.signIn();
    expect(gate.get()).toMatchObject({ busy: true, error: null });
    flow.reject(new Error("The sign-in code has expired"));
    await signingIn;
    expect(gate.get()).toMatchObject({ busy: false, error: "The sign-in code has expired" });
  });

  it.each([
    ["a failure without a message", new Error(""), "Sign-in failed."],
    ["a cancellation", new SignInCancelled(), null],
  ])("%s", async (_name, failure, shown) => {
    const { gate } = setUp(null, { signIn: async () => Promise.reject(failure) });
    await gate.start();
    await gate.signIn();
    expect(gate.get()).toMatchObject({ busy: false, error: shown });
  });

  it("Start over ends the wait without an error, even if the flow never answers", async () => {
    const { gate, deps } = setUp(null, { signIn: () => new Promise(() => {}) });
    await gate.start();
    const signingIn = gate.signIn();
    expect(gate.get().busy).toBe(true);
    await gate.cancelSignIn();
    await signingIn;
    expect(gate.get()).toMatchObject({ busy: false, error: null });
    expect(deps.cancelSignIn).toHaveBeenCalledTimes(1);
  });
});
