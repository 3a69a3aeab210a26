// The reference service for the tests, at the address the UI was built for (127.0.0.1:8787; the
// tests run in a network namespace of their own, see tools/private-network), with a fresh data
// folder that shares the UI build's anon key.
import { randomUUID } from "node:crypto";
import { copyFileSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { ApiClient } from "../../../ui/src/data/api/client.ts";
import { testClient } from "../../../ui/tests/support/api-client.ts";
import { signIn } from "../../../ui/tests/support/reference-service.ts";
import { buildDir, Processes, waitFor } from "./processes.ts";

export const SERVICE = "http://127.0.0.1:8787";

export class Service {
  constructor(
    readonly dataDir: string,
    private processes: Processes,
    private readonly extraArgs: string[],
  ) {}
  stop() {
    return this.processes.stopAll();
  }
  // Starts it again on its own data folder, as after an outage.
  async start() {
    this.processes = await serve(this.dataDir, this.extraArgs);
  }
}

async function serve(dataDir: string, extraArgs: string[]): Promise<Processes> {
  const processes = new Processes();
  processes.start(
    path.join(buildDir, "service", "trovek-service"),
    ["--listen", "127.0.0.1:8787", "--data", dataDir, ...extraArgs],
    process.env,
    "service",
  );
  await waitFor("the service", () => fetch(SERVICE).then(() => true));
  return processes;
}

export async function startService(extraArgs: string[] = []): Promise<Service> {
  const answering = await fetch(SERVICE).then(
    () => true,
    () => false,
  );
  if (answering) {
    throw new Error(
      `something already listens on ${SERVICE}: stop it, or run the tests through tools/private-network`,
    );
  }
  const dataDir = mkdtempSync(path.join(tmpdir(), "trovek-service-"));
  copyFileSync(path.join(buildDir, "anon-key"), path.join(dataDir, "anon-key"));
  return new Service(dataDir, await serve(dataDir, extraArgs), extraArgs);
}

/** The anon key the UI build and the test service share. */
export function anonKey(): string {
  return readFileSync(path.join(buildDir, "anon-key"), "utf8").trim();
}

/** An access token of the account `email`, signed in by the code flow: for seeding the account
 * or reading it back beside the app. */
export async function accountToken(email: string): Promise<string> {
  const token = await (await signIn({ url: SERVICE, anonKey: anonKey() }, email)).accessToken();
  if (!token) throw new Error(`no access token for ${email}`);
  return token;
}

/** The service's own client, signed in as the account `email`: for seeding the account before
 * the app signs in, or reading it back beside the app. */
export async function accountClient(email: string): Promise<ApiClient> {
  const session = await signIn({ url: SERVICE, anonKey: anonKey() }, email);
  return testClient(SERVICE, { session, originId: randomUUID() });
}
