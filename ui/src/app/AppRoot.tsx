import { useSyncExternalStore } from "react";
import { gateView, sessionGate } from "../data/session/index.ts";
import { SignInScreen } from "./sign-in/SignInScreen.tsx";
import { WorkspaceRoot } from "./workspace/WorkspaceRoot.tsx";

// The gate is made on first use: the pill window never makes one.
const subscribe = (changed: () => void) => sessionGate().subscribe(changed);
const snapshot = () => sessionGate().get();
const signIn = () => void sessionGate().signIn();
const startOver = () => void sessionGate().cancelSignIn();

/** The main window: what the session gate allows. */
export function AppRoot() {
  const state = useSyncExternalStore(subscribe, snapshot);
  switch (gateView(state)) {
    case "sign-in":
      return (
        <SignInScreen
          busy={state.busy}
          error={state.error}
          onSignIn={signIn}
          onStartOver={startOver}
        />
      );
    case "app":
      return state.session ? <WorkspaceRoot user={state.session.user} /> : null;
    case "nothing":
      return null;
  }
}
