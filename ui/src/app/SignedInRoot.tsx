// Stands in for the workspace until it is built: who is signed in, and signing out.

import type { User } from "@supabase/auth-js";
import { useState } from "react";
import { checkSignOut, displayName, signOut, type SignOutWarning } from "../data/session/index.ts";
import "./app-root.css";

export function SignedInRoot({ user }: { user: User }) {
  const [busy, setBusy] = useState(false);
  const [warning, setWarning] = useState<SignOutWarning | null>(null);

  const leave = async () => {
    setWarning(null);
    setBusy(true);
    await signOut({ reload: true, forget: true });
  };

  const start = async () => {
    setWarning(null);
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
    <main id="app-root" className="app-root">
      <h1 className="app-root__name">Trovek</h1>
      <p className="app-root__user">{displayName(user)}</p>
      {warning ? (
        <div className="app-root__warning" role="alertdialog">
          <p>{warning.text}</p>
          <p className="app-root__detail">{warning.detail}</p>
          <div className="app-root__actions">
            <button type="button" onClick={() => setWarning(null)}>
              Cancel
            </button>
            <button type="button" className="app-root__danger" onClick={leave}>
              Sign out anyway
            </button>
          </div>
        </div>
      ) : (
        <button id="sign-out" type="button" disabled={busy} onClick={start}>
          {busy ? "Signing out…" : "Sign out"}
        </button>
      )}
    </main>
  );
}
