import { useEffect, useRef, type MouseEvent } from "react";
import { inDesktopHost, invoke } from "../../lib/host.ts";
import { animateWater } from "./auth-water.ts";
import { GoogleMark } from "./GoogleMark.tsx";
import "./sign-in.css";

export interface SignInScreenProps {
  busy: boolean;
  error: string | null;
  onSignIn(): void;
  onStartOver(): void;
}

function startDragging(event: MouseEvent) {
  if (event.button !== 0 || !inDesktopHost()) return;
  invoke("plugin:window|start_dragging").catch((error) =>
    console.warn("Could not move the window:", error),
  );
}

export function SignInScreen({ busy, error, onSignIn, onStartOver }: SignInScreenProps) {
  const water = useRef<HTMLCanvasElement>(null);
  useEffect(() => (water.current ? animateWater(water.current) : undefined), []);

  return (
    <div id="sign-in" className="sign-in">
      <canvas ref={water} className="auth-water" aria-hidden="true" />
      <div className="sign-in__drag" onMouseDown={startDragging} />
      <main className="sign-in__card">
        <h1 className="sign-in__title">Trovek</h1>
        <p className="sign-in__tagline">Spaces, notes and documents, close at hand.</p>
        <button
          id="continue-google"
          className="sign-in__google"
          type="button"
          disabled={busy}
          onClick={onSignIn}
        >
          {busy ? <span className="sign-in__spinner" aria-hidden="true" /> : <GoogleMark />}
          <span>{busy ? "Waiting for your browser…" : "Continue with Google"}</span>
        </button>
        {/* One line under the button: the hint while waiting, else any error. */}
        <div className="sign-in__status">
          {busy ? (
            <p className="sign-in__hint">
              Didn’t finish signing in?{" "}
              <button
                id="start-over"
                className="sign-in__start-over"
                type="button"
                onClick={onStartOver}
              >
                Start over
              </button>
            </p>
          ) : (
            error !== null && (
              <p id="signin-error" className="sign-in__error" role="alert">
                {error}
              </p>
            )
          )}
        </div>
      </main>
    </div>
  );
}
