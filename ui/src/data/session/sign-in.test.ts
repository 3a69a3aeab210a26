import type { Session } from "@supabase/auth-js";
import { describe, expect, it, vi } from "vitest";
import { cancelSignIn, finishPageRedirect, isCancelled, signInThroughHost } from "./sign-in.ts";

const SESSION = { access_token: "token", user: { id: "user-1" } } as Session;

function authClient(exchangeError: Error | null = null) {
  return {
    signInWithOAuth: vi.fn(async () => ({
      data: { provider: "google" as const, url: "http://auth.test/authorize?provider=google" },
      error: null,
    })),
    exchangeCodeForSession: vi.fn(async (code: string) =>
      exchangeError
        ? { data: { session: null, user: null }, error: exchangeError }
        : { data: { session: { ...SESSION, code } as Session, user: SESSION.user }, error: null },
    ),
  };
}

/** The host's sign-in commands; the listener ends when the test says. */
function host() {
  const calls: [string, unknown][] = [];
  let finish: { resolve(code: string): void; reject(error: string): void } | undefined;
  const result = {
    calls,
    openFails: null as string | null,
    finish: () => finish,
    invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => {
      calls.push([command, args]);
      if (command === "oauth_listen") {
        return new Promise((resolve, reject) => (finish = { resolve, reject }));
      }
      if (command === "plugin:shell|open" && result.openFails) throw result.openFails;
      if (command === "oauth_cancel") finish?.reject("sign-in-cancelled");
      return null;
    }),
  };
  return result;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("signing in through the desktop host", () => {
  it("asks for the address with the loopback redirect, listens, then opens the browser", async () => {
    const auth = authClient();
    const desktop = host();
    const signingIn = signInThroughHost(auth as never, desktop.invoke, "sakura");
    await settle();
    expect(auth.signInWithOAuth).toHaveBeenCalledWith({
      provider: "google",
      options: { redirectTo: "http://localhost:1421", skipBrowserRedirect: true },
    });
    expect(desktop.calls).toEqual([
      ["oauth_listen", { port: 1421, theme: "sakura" }],
      ["plugin:shell|open", { path: "http://auth.test/authorize?provider=google" }],
    ]);
    desktop.finish()?.resolve("the code");
    expect(await signingIn).toMatchObject({ access_token: "token", code: "the code" });
    expect(auth.exchangeCodeForSession).toHaveBeenCalledWith("the code");
  });

  it.each([
    ["a cancelled listener", "sign-in-cancelled", "Sign-in cancelled.", true],
    ["the provider's error", "access_denied", "access_denied", false],
    ["a listener failure", "Sign-in timed out.", "Sign-in timed out.", false],
  ])("%s ends the flow with its message", async (_name, failure, message, cancelled) => {
    const desktop = host();
    const signingIn = signInThroughHost(authClient() as never, desktop.invoke, "midnight");
    await settle();
    desktop.finish()?.reject(failure);
    const error = await signingIn.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
    expect(isCancelled(error)).toBe(cancelled);
  });

  it("cancelling ends the waiting listener as a cancellation", async () => {
    const desktop = host();
    const signingIn = signInThroughHost(authClient() as never, desktop.invoke, "midnight");
    await settle();
    await cancelSignIn(desktop.invoke);
    await expect(signingIn).rejects.toSatisfy(isCancelled);
  });

  it("a browser that cannot be opened stops the listener and fails with the host's text", async () => {
    const desktop = host();
    desktop.openFails = "couldn't open http://auth.test: no handler";
    await expect(
      signInThroughHost(authClient() as never, desktop.invoke, "midnight"),
    ).rejects.toThrow("couldn't open http://auth.test: no handler");
    expect(desktop.calls.map(([command]) => command)).toEqual([
      "oauth_listen",
      "plugin:shell|open",
      "oauth_cancel",
    ]);
  });

  it("errors of the auth client reach the caller", async () => {
    const refused = new Error("The code verifier does not match");
    const desktop = host();
    const signingIn = signInThroughHost(authClient(refused) as never, desktop.invoke, "royal");
    await settle();
    desktop.finish()?.resolve("code");
    await expect(signingIn).rejects.toBe(refused);

    const auth = authClient();
    const noAddress = new Error("provider is not enabled");
    auth.signInWithOAuth.mockResolvedValueOnce({ data: null, error: noAddress } as never);
    await expect(signInThroughHost(auth as never, host().invoke, "royal")).rejects.toBe(noAddress);
  });

  it("cancelling with nothing to cancel is quiet", async () => {
    const failing = vi.fn(async () => {
      throw "unknown command oauth_cancel";
    });
    await expect(cancelSignIn(failing)).resolves.toBeUndefined();
  });
});

describe("coming back to the page after signing in", () => {
  it.each([
    ["no sign-in parameters", "http://app.test/?view=1", null, "http://app.test/?view=1"],
    ["a code", "http://app.test/?code=abc&view=1", "session", "http://app.test/?view=1"],
    [
      "the provider's error with a description",
      "http://app.test/?error=access_denied&error_description=The+sign-in+was+cancelled",
      "The sign-in was cancelled",
      "http://app.test/",
    ],
    [
      "the provider's bare error",
      "http://app.test/?error=server_error",
      "server_error",
      "http://app.test/",
    ],
  ])("%s", async (_name, href, outcome, after) => {
    const auth = authClient();
    const replace = vi.fn();
    const finishing = finishPageRedirect(auth as never, { href }, replace);
    if (outcome === null) {
      await expect(finishing).resolves.toBeNull();
      expect(replace).not.toHaveBeenCalled();
      return;
    }
    if (outcome === "session") {
      await expect(finishing).resolves.toMatchObject({ code: "abc" });
    } else {
      await expect(finishing).rejects.toThrow(outcome);
      expect(auth.exchangeCodeForSession).not.toHaveBeenCalled();
    }
    expect(replace).toHaveBeenCalledWith(after);
  });
});
