// The start-up gate: decides what the main window shows. Nothing while the session is not
// known or the account not yet checked, the sign-in screen without a session, and the
// application once the account check passed (or could not be made: offline, the app opens
// with what this device has).

import type { Session } from "@supabase/auth-js";
import { Value, type Observable } from "../../lib/observable.ts";
import { statusOf } from "../api/errors.ts";
import { isCancelled, SignInCancelled } from "./sign-in.ts";

export interface GateState {
  /** undefined while not yet known. */
  session: Session | null | undefined;
  /** The user for whom the account check passed or was skipped. */
  verifiedUserId: string | null;
  /** Shown under the sign-in button. */
  error: string | null;
  /** A sign-in is under way. */
  busy: boolean;
}

export type GateView = "nothing" | "sign-in" | "app";

export function gateView(state: GateState): GateView {
  if (state.session === undefined) return "nothing";
  if (state.session === null) return "sign-in";
  return state.verifiedUserId === state.session.user.id ? "app" : "nothing";
}

export interface GateDeps {
  /** The stored session, or null. */
  getSession(): Promise<Session | null>;
  /** Calls the listener with every new session or null, for the page's life. */
  onSessionChange(listener: (session: Session | null) => void): void;
  /** A sign-in that came back to this page's address (plain browser only). */
  finishRedirect: (() => Promise<unknown>) | null;
  /** The account check (`/auth/me`). */
  checkAccount(signal: AbortSignal): Promise<unknown>;
  /** Signs out without leaving the page. */
  signOut(): Promise<void>;
  /** Ends the account's work on this page (it never fails). */
  endAccountWork(): Promise<void>;
  signIn(): Promise<unknown>;
  cancelSignIn(): Promise<void>;
  /** The back pill's style while the application shows; null outside the desktop host. */
  pill: { shownStyle(): Promise<string>; apply(style: string): Promise<unknown> } | null;
}

const ACCOUNT_CHECK_MS = 8000;
const NOT_ALLOWED = "This account is not allowed to use Trovek yet.";

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

function detailOf(error: unknown): string | null {
  const detail = (error as { detail?: unknown } | null)?.detail;
  return typeof detail === "string" && detail !== "" ? detail : null;
}

export class SessionGate implements Observable<GateState> {
  readonly #deps: GateDeps;
  readonly #state = new Value<GateState>({
    session: undefined,
    verifiedUserId: null,
    error: null,
    busy: false,
  });
  /** The user whose account check was last started. */
  #checkedUserId: string | null = null;
  #shown = false;
  #pillRequest = 0;
  #stopWaiting: (() => void) | null = null;

  constructor(deps: GateDeps) {
    this.#deps = deps;
  }

  get(): GateState {
    return this.#state.get();
  }

  subscribe(listener: (state: GateState) => void): () => void {
    return this.#state.subscribe(listener);
  }

  #update(change: Partial<GateState>): void {
    this.#state.set({ ...this.get(), ...change });
    const shown = gateView(this.get()) === "app";
    if (shown !== this.#shown) {
      this.#shown = shown;
      void this.#applyPill(shown);
    }
  }

  async start(): Promise<void> {
    if (this.#deps.finishRedirect) {
      try {
        await this.#deps.finishRedirect();
      } catch (error) {
        this.#update({ error: messageOf(error) || "Sign-in failed." });
      }
    }
    this.#deps.onSessionChange((session) => this.#setSession(session));
    let session: Session | null = null;
    try {
      session = await this.#deps.getSession();
    } catch (error) {
      console.warn("Could not read the stored session:", error);
    }
    // A change announced meanwhile is newer than what was read.
    if (this.get().session === undefined) this.#setSession(session);
  }

  #setSession(session: Session | null): void {
    const userId = session?.user.id ?? null;
    // However the session ended (signed out, or a refresh the auth service refused), the work
    // started for its account must not outlive it: the next account would share its database.
    if (this.#checkedUserId !== null && userId !== this.#checkedUserId) {
      void this.#deps.endAccountWork();
    }
    if (userId === null) {
      this.#checkedUserId = null;
      this.#update({ session, verifiedUserId: null });
      return;
    }
    this.#update({ session });
    if (userId !== this.#checkedUserId) {
      this.#checkedUserId = userId;
      void this.#checkAccount(userId);
    }
  }

  async #checkAccount(userId: string): Promise<void> {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), ACCOUNT_CHECK_MS);
    let refused: unknown = null;
    try {
      await this.#deps.checkAccount(abort.signal);
    } catch (error) {
      if (statusOf(error) === 403) refused = error;
    } finally {
      clearTimeout(timer);
    }
    if (this.#checkedUserId !== userId) return;
    if (refused === null) {
      this.#update({ verifiedUserId: userId });
      return;
    }
    this.#update({ error: detailOf(refused) ?? NOT_ALLOWED });
    try {
      await this.#deps.signOut();
    } catch (error) {
      console.warn("Could not sign out:", error);
    }
    // The sign-in screen shows even if the sign-out was never announced.
    if (this.#checkedUserId === userId) this.#setSession(null);
  }

  async #applyPill(shown: boolean): Promise<void> {
    const pill = this.#deps.pill;
    if (!pill) return;
    const request = ++this.#pillRequest;
    const style = shown ? await pill.shownStyle().catch(() => "off") : "off";
    if (request !== this.#pillRequest) return;
    try {
      await pill.apply(style);
    } catch (error) {
      console.warn("[pill] could not set the style:", error);
    }
  }

  /** Runs the sign-in flow from the sign-in screen. */
  async signIn(): Promise<void> {
    if (this.get().busy) return;
    this.#update({ error: null, busy: true });
    const stopped = new Promise<never>((_, reject) => {
      this.#stopWaiting = () => reject(new SignInCancelled());
    });
    try {
      await Promise.race([this.#deps.signIn(), stopped]);
    } catch (error) {
      if (!isCancelled(error)) this.#update({ error: messageOf(error) || "Sign-in failed." });
    } finally {
      this.#stopWaiting = null;
      this.#update({ busy: false });
    }
  }

  /** "Start over": ends the waiting sign-in without an error. */
  async cancelSignIn(): Promise<void> {
    this.#stopWaiting?.();
    await this.#deps.cancelSignIn();
  }
}
