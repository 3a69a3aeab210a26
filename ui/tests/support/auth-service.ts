// Just enough of the auth service's HTTP interface for the auth client's PKCE flow, refresh and
// sign-out, on loopback.

import { createHash } from "node:crypto";
import type { GoTrueClient } from "@supabase/auth-js";
import { startServer, type Recorded, type Reply, type TestServer } from "./http-server.ts";

/** The loopback address sign-ins come back to. */
export const REDIRECT = "http://127.0.0.1:1421/callback";

function base64url(data: string | Buffer): string {
  return Buffer.from(data).toString("base64url");
}

function jwt(subject: string, serial: number): string {
  const exp = Math.floor(Date.now() / 1000) + 3600;
  const header = base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
  const payload = base64url(JSON.stringify({ sub: subject, exp, role: "authenticated", serial }));
  return `${header}.${payload}.${base64url("signature")}`;
}

export class FakeAuthService {
  server!: TestServer;
  challenges = new Map<string, string>();
  refreshToken: string | null = null;
  accessToken: string | null = null;
  refuseRefresh = false;
  /** Cut /logout off without an answer, as when the service cannot be reached. */
  dropLogout = false;
  /** Seconds until issued access tokens expire; negative issues expired ones. */
  lifetime = 3600;
  /** Whom the next sessions are for. */
  user = { id: "user-1", email: "ada@example.com", name: "Ada" };
  #serial = 0;

  async start() {
    this.server = await startServer((request) => this.answer(request));
    return this;
  }

  #session(): Reply {
    this.#serial += 1;
    this.accessToken = jwt(this.user.id, this.#serial);
    this.refreshToken = `refresh-${this.#serial}`;
    return {
      body: {
        access_token: this.accessToken,
        token_type: "bearer",
        expires_in: this.lifetime,
        expires_at: Math.floor(Date.now() / 1000) + this.lifetime,
        refresh_token: this.refreshToken,
        user: {
          id: this.user.id,
          aud: "authenticated",
          email: this.user.email,
          user_metadata: { full_name: this.user.name },
          app_metadata: {},
          created_at: "2026-01-01T00:00:00Z",
        },
      },
    };
  }

  answer(request: Recorded): Reply {
    const url = new URL(request.url, this.server.url);
    const body = request.body.length ? JSON.parse(request.body.toString()) : {};
    const refused: Reply = {
      status: 400,
      body: { error: "invalid_grant", error_description: "Invalid grant", code: "invalid_grant" },
    };
    if (url.pathname === "/token" && url.searchParams.get("grant_type") === "pkce") {
      const challenge = this.challenges.get(body.auth_code);
      const computed = base64url(
        createHash("sha256")
          .update(body.code_verifier ?? "")
          .digest(),
      );
      return challenge && challenge === computed ? this.#session() : refused;
    }
    if (url.pathname === "/token" && url.searchParams.get("grant_type") === "refresh_token") {
      return !this.refuseRefresh && body.refresh_token === this.refreshToken
        ? this.#session()
        : refused;
    }
    if (url.pathname === "/logout") return this.dropLogout ? "drop" : { status: 204 };
    return { status: 404, body: { msg: "not here" } };
  }
}

/** Runs the PKCE sign-in the way the loopback sign-in does: URL out, code back in. */
export async function signInWith(auth: FakeAuthService, client: GoTrueClient): Promise<void> {
  const { data, error } = await client.signInWithOAuth({
    provider: "google",
    options: { redirectTo: REDIRECT, skipBrowserRedirect: true },
  });
  if (error) throw error;
  const url = new URL(data.url ?? "");
  auth.challenges.set("code-1", url.searchParams.get("code_challenge") ?? "");
  const exchanged = await client.exchangeCodeForSession("code-1");
  if (exchanged.error) throw exchanged.error;
}
