// Settings › Account: who is signed in, and signing out after sending what can still be sent.

import type { User } from "@supabase/auth-js";
import { useState } from "react";
import { checkSignOut, signOut, type SignOutWarning } from "../../data/session/index.ts";
import { ConfirmDialog } from "../workspace/Dialog.tsx";
import { accountCard } from "./account-card.ts";

export function AccountSection({ user }: { user: User }) {
  const card = accountCard(user);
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
    <>
      <div className="settings-group">
        <h3 className="settings-group__title">Signed in</h3>
        <p className="settings-group__note">
          Signing out only affects this device, and removes what it keeps for offline use. Your
          Spaces, notes and materials stay in your account.
        </p>
        <div className="settings-row settings-account" data-setting="signedin">
          <span className="settings-account__glyph" aria-hidden="true">
            {card.glyph}
          </span>
          <span className="settings-row__text">
            <span className="settings-row__label settings-account__name">{card.title}</span>
            <span className="settings-row__hint">{card.subtitle}</span>
          </span>
          <button
            id="sign-out"
            type="button"
            className="button button--small"
            disabled={busy}
            onClick={() => void start()}
          >
            {busy ? "Signing out…" : "Sign out"}
          </button>
        </div>
      </div>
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
    </>
  );
}
