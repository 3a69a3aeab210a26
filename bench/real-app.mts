// The real app for the benchmarks that drive it as a person does: the reference service, a
// desktop session with its own keyring and one device's app in it, stopped when the work ends.
import { Device } from "../tests/e2e/harness/account.ts";
import type { Desktop } from "../tests/e2e/harness/desktop.ts";
import { accountToken, SERVICE, startService } from "../tests/e2e/harness/service.ts";
import { startDesktopSession } from "../tests/e2e/harness/session.ts";

/** How the app paints in this run, for the figures: the machine's choice unless told. */
export const COMPOSITING = process.env.TROVEK_HARDWARE_ACCELERATION || "as the machine chooses";

export async function withApp(work: (app: Desktop, device: Device) => Promise<void>) {
  const service = await startService();
  const desktop = await startDesktopSession({ keyring: true });
  const device = new Device(desktop);
  const app = await device.launch();
  try {
    await work(app, device);
  } finally {
    await app.stop();
    await desktop.stop();
    await service.stop();
  }
}

/** POSTs to the service as the account `email`: for seeding it before the app signs in. */
export async function poster(email: string) {
  const token = await accountToken(email);
  return async (url: string, body: unknown) => {
    const answer = await fetch(`${SERVICE}${url}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!answer.ok) throw new Error(`POST ${url} answered ${answer.status}`);
  };
}

export type Post = Awaited<ReturnType<typeof poster>>;
