// Connecting outside accounts: statuses from the service, the connect page in the user's
// browser (desktop) or in a pop-up (plain browser), and waiting for the result.

export interface ProviderStatus {
  connected: boolean;
  username: string | null;
}

export interface ConnectionsService {
  getProviderStatus(provider: string): Promise<ProviderStatus>;
  getProviderConnectUrl(provider: string, theme?: string): Promise<{ url: string }>;
  disconnectProvider(provider: string): Promise<unknown>;
}

const NOT_CONNECTED: ProviderStatus = { connected: false, username: null };

/** Every provider's status; one that cannot be read counts as not connected. */
export async function readStatuses(
  service: ConnectionsService,
  providers: readonly string[],
): Promise<Record<string, ProviderStatus>> {
  const read = await Promise.all(
    providers.map((id) =>
      service.getProviderStatus(id).then(
        (status) => [id, { connected: status.connected === true, username: status.username }],
        (error: unknown) => {
          console.warn(`Could not read the ${id} connection:`, error);
          return [id, NOT_CONNECTED];
        },
      ),
    ),
  );
  return Object.fromEntries(read) as Record<string, ProviderStatus>;
}

export const POLL_EVERY_MS = 1500;
export const POLL_FOR_MS = 180_000;

/**
 * After the connect page opened in the browser: asks for the status every 1.5 seconds for up to
 * 3 minutes; true once the service reports the provider connected.
 */
export async function waitForConnected(
  service: Pick<ConnectionsService, "getProviderStatus">,
  provider: string,
  sleep: (ms: number) => Promise<void>,
  stopped: () => boolean = () => false,
): Promise<boolean> {
  for (let waited = 0; waited < POLL_FOR_MS && !stopped(); waited += POLL_EVERY_MS) {
    await sleep(POLL_EVERY_MS);
    try {
      if ((await service.getProviderStatus(provider)).connected === true) return true;
    } catch {
      // Offline for a moment: the next look may reach the service.
    }
  }
  return false;
}

/**
 * In a plain browser: the connect page in a 600 × 700 pop-up; resolves when the page posts its
 * result for this provider or the pop-up is closed. Null when the browser blocked the pop-up.
 */
export function connectInPopup(url: string, provider: string): Promise<void> | null {
  const popup = window.open(url, `connect-${provider}`, "width=600,height=700,left=200,top=100");
  if (!popup) return null;
  return new Promise((done) => {
    const finish = () => {
      window.removeEventListener("message", onMessage);
      clearInterval(watch);
      done();
    };
    const onMessage = (event: MessageEvent) => {
      // Only the pop-up we opened speaks for the connection.
      if (event.source !== popup) return;
      const data = event.data as { type?: unknown; provider?: unknown; success?: unknown } | null;
      if (data?.type === "oauth-result" && data.provider === provider && data.success === true)
        finish();
    };
    window.addEventListener("message", onMessage);
    const watch = setInterval(() => {
      if (popup.closed) finish();
    }, 500);
  });
}
