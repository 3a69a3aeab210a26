// The reference service for Node tests: started on a free loopback port with a fresh data
// folder, a user signed in through its PKCE exchange, and a loopback proxy in front of it that
// can play "offline" (connections refused or left unanswered).

import { spawn, type ChildProcess } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer, connect, type Server, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { SessionSource } from "../../src/data/api/transport.ts";

/** The service binary the tests use; tests against it are skipped without one. */
export const SERVICE_BIN = process.env.TROVEK_SERVICE_BIN;

export interface RunningService {
  url: string;
  anonKey: string;
  stop(): Promise<void>;
}

export async function startService(bin: string): Promise<RunningService> {
  const data = await mkdtemp(join(tmpdir(), "trovek-service-"));
  const child: ChildProcess = spawn(bin, ["--listen", "127.0.0.1:0", "--data", data], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise<string>((ready, failed) => {
    let seen = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      const found = /listening on (http:\/\/\S+)/.exec(seen);
      if (found?.[1]) ready(found[1]);
    });
    child.on("exit", (code) => failed(new Error(`trovek-service ended (${code}): ${seen}`)));
  });
  const anonKey = (await readFile(join(data, "anon-key"), "utf8")).trim();
  return {
    url,
    anonKey,
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await ended;
      }
      await rm(data, { recursive: true, force: true });
    },
  };
}

const REDIRECT = "http://localhost:1421/auth/callback";

/** Signs a user in by the PKCE code flow; a session source holding its access token. */
export async function signIn(
  service: Pick<RunningService, "url" | "anonKey">,
  email: string,
): Promise<SessionSource> {
  const verifier = randomBytes(32).toString("base64url");
  const challenge = createHash("sha256").update(verifier).digest("base64url");
  const form = new URLSearchParams({
    provider: "google",
    redirect_to: REDIRECT,
    code_challenge: challenge,
    code_challenge_method: "s256",
    email,
    name: email.split("@")[0] ?? email,
    action: "sign-in",
  });
  const redirect = await fetch(`${service.url}/auth/v1/authorize`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: form.toString(),
    redirect: "manual",
  });
  const code = new URL(redirect.headers.get("location") ?? "", REDIRECT).searchParams.get("code");
  if (!code) throw new Error(`sign-in form answered ${redirect.status}`);
  const answer = await fetch(`${service.url}/auth/v1/token?grant_type=pkce`, {
    method: "POST",
    headers: { apikey: service.anonKey, "Content-Type": "application/json" },
    body: JSON.stringify({ auth_code: code, code_verifier: verifier }),
  });
  if (!answer.ok) throw new Error(`code exchange answered ${answer.status}`);
  const { access_token: token } = (await answer.json()) as { access_token: string };
  return {
    accessToken: async () => token,
    refreshSession: async () => false,
    lastReportedToken: () => token,
  };
}

export type ProxyMode = "pass" | "refuse" | "hang";

export interface OutageProxy {
  url: string;
  /** "refuse" cuts every connection at once; "hang" accepts and never answers. */
  mode: ProxyMode;
  close(): Promise<void>;
}

/** A loopback TCP proxy in front of `target`. Changing the mode ends open connections. */
export async function outageProxy(target: string): Promise<OutageProxy> {
  const { hostname, port } = new URL(target);
  const open = new Set<Socket>();
  let mode: ProxyMode = "pass";
  const server: Server = createServer((client) => {
    open.add(client);
    client.on("close", () => open.delete(client));
    client.on("error", () => {});
    if (mode === "refuse") {
      client.destroy();
      return;
    }
    if (mode === "hang") return;
    const upstream = connect(Number(port), hostname);
    open.add(upstream);
    upstream.on("close", () => open.delete(upstream));
    upstream.on("error", () => client.destroy());
    client.pipe(upstream).pipe(client);
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  const address = server.address();
  const local = typeof address === "object" && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${local}`,
    get mode() {
      return mode;
    },
    set mode(next: ProxyMode) {
      mode = next;
      for (const socket of open) socket.destroy();
    },
    close() {
      for (const socket of open) socket.destroy();
      return new Promise((done) => server.close(() => done()));
    },
  };
}
