// Signing in with Google through the user's own browser.
//
// In the desktop app the host listens on a loopback port for the browser's redirect and
// hands back the authorisation code; the PKCE verifier never leaves the auth client. In a
// plain browser the page itself goes to the sign-in address and comes back to the page's
// own address with the code.

import type { GoTrueClient, Session } from "@supabase/auth-js";
import type { HostInvoke } from "../../lib/host.ts";

const LOOPBACK_PORT = 1421;
const LOOPBACK_REDIRECT = `http://localhost:${LOOPBACK_PORT}`;

/** The error of a sign-in the user called off; the screen shows nothing for it. */
export class SignInCancelled extends Error {
  readonly cancelled = true;

  constructor() {
    super("Sign-in cancelled.");
    this.name = "SignInCancelled";
  }
}

export function isCancelled(error: unknown): boolean {
  return error instanceof SignInCancelled;
}

export type Invoke = HostInvoke;

type AuthClient = Pick<GoTrueClient, "signInWithOAuth" | "exchangeCodeForSession">;

function asError(failure: unknown): Error {
  if (failure instanceof Error) return failure;
  return new Error(typeof failure === "string" ? failure : "Sign-in failed.");
}

async function exchange(auth: AuthClient, code: string): Promise<Session> {
  const { data, error } = await auth.exchangeCodeForSession(code);
  if (error) throw error;
  return data.session;
}

/** The desktop flow; the session it gives is also announced by the auth client. */
export async function signInThroughHost(
  auth: AuthClient,
  invoke: Invoke,
  theme: string,
): Promise<Session> {
  const { data, error } = await auth.signInWithOAuth({
    provider: "google",
    options: { redirectTo: LOOPBACK_REDIRECT, skipBrowserRedirect: true },
  });
  if (error) throw error;
  // Listening starts before the browser opens so that no redirect can come too early.
  const listening = invoke("oauth_listen", { port: LOOPBACK_PORT, theme });
  listening.catch(() => {});
  try {
    await invoke("plugin:shell|open", { path: data.url });
  } catch (failure) {
    // Nothing will reach the listener: stop it rather than wait out its time-out.
    await cancelSignIn(invoke);
    throw asError(failure);
  }
  let code: unknown;
  try {
    code = await listening;
  } catch (failure) {
    throw failure === "sign-in-cancelled" ? new SignInCancelled() : asError(failure);
  }
  return exchange(auth, String(code));
}

export async function cancelSignIn(invoke: Invoke): Promise<void> {
  try {
    await invoke("oauth_cancel");
  } catch {
    // Nothing is listening, or the host is going away; either way nothing waits any more.
  }
}

/** The browser flow: the page leaves for the sign-in address and comes back with a code. */
export async function signInThroughPage(auth: AuthClient, returnTo: string): Promise<void> {
  const { error } = await auth.signInWithOAuth({
    provider: "google",
    options: { redirectTo: returnTo },
  });
  if (error) throw error;
}

const REDIRECT_PARAMS = ["code", "error", "error_code", "error_description"];

/**
 * Finishes a sign-in that came back to this page's address: exchanges the code, or fails
 * with the error the sign-in service reported. The parameters leave the address either way.
 * Resolves to null when the address carries neither.
 */
export async function finishPageRedirect(
  auth: AuthClient,
  location: { href: string },
  replaceAddress: (href: string) => void,
): Promise<Session | null> {
  const url = new URL(location.href);
  const code = url.searchParams.get("code");
  const error = url.searchParams.get("error");
  if (code === null && error === null) return null;
  const reason = url.searchParams.get("error_description") || error;
  for (const name of REDIRECT_PARAMS) url.searchParams.delete(name);
  replaceAddress(url.href);
  if (code !== null) return exchange(auth, code);
  throw new Error(reason || "Sign-in failed.");
}
