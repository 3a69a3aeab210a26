// The account's relay secret, which the host hands to the extension when it connects. It is
// fed once the signed-in workspace starts and cleared when the account's work ends.

import { ifAvailable, type HostInvoke } from "../../lib/host.ts";
import type { AccountParts } from "../session/account-parts.ts";

export function setRelaySecret(host: HostInvoke, secret: string | null): Promise<unknown> {
  return host("relay_set_secret", { secret });
}

export interface SecretFeed {
  host: HostInvoke;
  fetchSecret(): Promise<{ secret: unknown }>;
  parts: AccountParts;
}

/**
 * Fetches the secret and gives it to the host. Failing only leaves the extension refused until
 * the next feed. A secret that arrives after the account's work ended is not given: the
 * sign-out has cleared the host's copy already.
 */
export async function feedRelaySecret({ host, fetchSecret, parts }: SecretFeed): Promise<void> {
  let ended = false;
  const forget = parts.add({ stop: () => void (ended = true) });
  try {
    const { secret } = await fetchSecret();
    if (ended) return;
    if (typeof secret !== "string") throw new Error("the service sent no relay secret");
    await ifAvailable(setRelaySecret(host, secret));
  } catch (error) {
    console.warn("Could not hand the relay its secret:", error);
  } finally {
    forget();
  }
}
