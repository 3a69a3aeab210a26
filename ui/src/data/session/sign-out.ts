// Signing out: the host lets go of what belongs to the account, the device forgets the
// account's data when asked to, the session ends on this device, and the page starts afresh.

import { ifAvailable, type HostCommand } from "../../lib/host.ts";
import type { AccountPart } from "./account-parts.ts";
import type { Invoke } from "./sign-in.ts";
import { signOutWarning, type SignOutWarning, type Unsent } from "./sign-out-warning.ts";

export interface SignOutDeps {
  /** The host's commands; null in a plain browser. */
  host: Invoke | null;
  /** The kept-files folder of this service; null in a plain browser. */
  kept: { clear(): Promise<void> } | null;
  parts: Iterable<AccountPart>;
  /** Ends the auth session on this device only. */
  endSession(): Promise<void>;
  /** Fades the window out; resolves when the fade is complete. */
  fade(): Promise<void>;
  /** Replaces the page with the root address. */
  restart(): void;
}

export interface SignOutOptions {
  /** Fade out and start a new page afterwards (default true). */
  reload?: boolean;
  /** Wipe the local copy and the kept files (default false). */
  forget?: boolean;
}

// Each belongs to an optional native feature, which this build of the host may lack (that is
// fine) or which may fail (that is written to the console); none may stop the sign-out.
const HOST_RELEASES: [HostCommand, Record<string, unknown>][] = [
  ["relay_set_secret", { secret: null }],
  ["alerts_clear", {}],
  ["direct_link_stop", {}],
];

export async function signOut(
  deps: SignOutDeps,
  { reload = true, forget = false }: SignOutOptions = {},
): Promise<void> {
  const faded = reload ? deps.fade() : null;
  const host = deps.host;
  if (host) {
    await Promise.all(
      HOST_RELEASES.map(([command, args]) =>
        ifAvailable(host(command, args)).catch((failure: unknown) =>
          console.warn(`Signing out: ${command} failed:`, failure),
        ),
      ),
    );
  }
  const parts = [...deps.parts];
  if (forget) {
    await Promise.all([
      ...parts.map((part) =>
        part.forget?.().catch((error) => console.warn("Could not wipe this device's copy:", error)),
      ),
      deps.kept?.clear(),
    ]);
  }
  await deps.endSession();
  for (const part of parts) part.stop?.();
  if (faded) {
    await faded;
    deps.restart();
  }
}

const INK_WAIT_MS = 8000;

/**
 * Before signing out from the settings: sends what can still be sent and backs up the ink
 * (at most about 8 seconds each), then gives the warning for what would be lost, or null.
 */
export async function checkBeforeSignOut(
  parts: Iterable<AccountPart>,
): Promise<SignOutWarning | null> {
  const all = [...parts];
  const unsent = Promise.all(
    all.map((part) => part.flushBeforeLeave?.() ?? { notes: 0, spaces: 0, files: 0 }),
  ).then((each) =>
    each.reduce<Unsent>(
      (sum, one) => ({
        notes: sum.notes + one.notes,
        spaces: sum.spaces + one.spaces,
        files: sum.files + one.files,
      }),
      { notes: 0, spaces: 0, files: 0 },
    ),
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const inkSaved = Promise.race([
    Promise.all(all.map((part) => part.saveAll?.() ?? true)).then(
      (each) => each.every(Boolean),
      () => false,
    ),
    new Promise<boolean>((resolve) => {
      timer = setTimeout(() => resolve(false), INK_WAIT_MS);
    }),
  ]);
  try {
    return signOutWarning(await unsent, await inkSaved);
  } finally {
    clearTimeout(timer);
  }
}
