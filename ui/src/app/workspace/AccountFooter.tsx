// Who is signed in, and signing out (with the warning about work not yet saved).

import { useState } from "react";
import { checkSignOut, signOut, type SignOutWarning } from "../../data/session/index.ts";
import { SignOut } from "../icons/icons.tsx";
import { ConfirmDialog } from "./Dialog.tsx";

export function AccountFooter({ name, compact }: { name: string; compact: boolean }) {
  const [busy, setBusy] = useState(false);
  const [warning, setWarning] = useState<SignOutWarning | null>(null);
  const [failed, setFailed] = useState(false);

  const leave = async () => {
    setWarning(null);
    setFailed(false);
    setBusy(true);
    try {
      await signOut({ reload: true, forget: true });
    } catch (error) {
      // The session is still there: the account stays signed in and keeps working.
      console.warn("Could not sign out:", error);
      setBusy(false);
      setFailed(true);
    }
  };

  const start = async () => {
    setBusy(true);
    let found: SignOutWarning | null;
    try {
      found = await checkSignOut();
    } catch (error) {
      // Without knowing what is unsent, signing out could lose it: stay signed in.
      console.warn("Could not check for unsent work:", error);
      setBusy(false);
      return;
    }
    if (found) {
      setBusy(false);
      setWarning(found);
    } else {
      await leave();
    }
  };

  return (
    <div className="sidebar__account">
      <span className="sidebar__avatar" aria-hidden="true">
        {[...name.trim()][0]?.toUpperCase() ?? "?"}
      </span>
      {!compact && <span className="sidebar__user-name">{name}</span>}
      <button
        id="sign-out"
        type="button"
        className="icon-button"
        aria-label={busy ? "Signing out…" : "Sign out"}
        title="Sign out"
        disabled={busy}
        onClick={() => void start()}
      >
        <SignOut size={15} />
      </button>
      {warning && (
        <ConfirmDialog
          title={warning.text}
          detail={warning.detail}
          confirm="Sign out anyway"
          onConfirm={() => void leave()}
          onCancel={() => setWarning(null)}
        />
      )}
      {failed && (
        <ConfirmDialog
          title="Couldn't sign out."
          detail="You're still signed in on this device. Try again in a moment."
          confirm="Try again"
          onConfirm={() => void leave()}
          onCancel={() => setFailed(false)}
        />
      )}
    </div>
  );
}
