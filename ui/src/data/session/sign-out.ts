// Signing out: the device forgets the account's data when asked to, the session ends on this
// device, the account's work ends, and the page starts afresh.

import type { AccountPart, AccountParts } from "./account-parts.ts";
import type { Veil } from "./screen-fade.ts";
import {
  NOTHING_UNSENT,
  signOutWarning,
  type SignOutWarning,
  type Unsent,
} from "./sign-out-warning.ts";

export interface SignOutDeps {
  /** The kept-files folder of this service; null in a plain browser. */
  kept: { clear(): Promise<void> } | null;
  parts: Iterable<AccountPart> & Pick<AccountParts, "end">;
  /** Ends the auth session on this device only. */
  endSession(): Promise<void>;
  /** Covers the window. */
  fade(): Veil;
  /** Replaces the page with the root address. */
  restart(): void;
}

export interface SignOutOptions {
  /** Fade out and start a new page afterwards (default true). */
  reload?: boolean;
  /** Wipe the local copy and the kept files (default false). */
  forget?: boolean;
}

/**
 * Rejects when the session could not be ended, or a step before it failed (the secret store
 * refused to delete the session, say): the account is still signed in here, so its work goes
 * on and the window is uncovered again.
 */
export async function signOut(
  deps: SignOutDeps,
  { reload = true, forget = false }: SignOutOptions = {},
): Promise<void> {
  const veil = reload ? deps.fade() : null;
  try {
    if (forget) {
      await Promise.all([
        ...[...deps.parts].map((part) =>
          part
            .forget?.()
            .catch((error) => console.warn("Could not wipe this device's copy:", error)),
        ),
        deps.kept?.clear(),
      ]);
    }
    await deps.endSession();
  } catch (error) {
    veil?.lift();
    throw error;
  }
  await deps.parts.end();
  if (veil) {
    await veil.covered;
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
  const unsent = Promise.all(all.map((part) => part.flushBeforeLeave?.() ?? NOTHING_UNSENT)).then(
    (each) =>
      each.reduce<Unsent>(
        (sum, one) => ({
          notes: sum.notes + one.notes,
          spaces: sum.spaces + one.spaces,
          events: sum.events + one.events,
          files: sum.files + one.files,
        }),
        NOTHING_UNSENT,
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
