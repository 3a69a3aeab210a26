// This page's session pieces, wired to the real host, auth client and service client.

import { ifAvailable, inDesktopHost, invoke } from "../../lib/host.ts";
import { currentTheme } from "../../lib/theme/index.ts";
import { api } from "../api/index.ts";
import { authSession } from "../auth/index.ts";
import { keptFiles } from "../kept/index.ts";
import { AccountParts } from "./account-parts.ts";
import { CalendarSettings } from "./calendar-settings.ts";
import { SessionGate } from "./gate.ts";
import { fadeScreen } from "./screen-fade.ts";
import { AccountSettings, type SettingsMap } from "./settings.ts";
import {
  cancelSignIn,
  finishPageRedirect,
  signInThroughHost,
  signInThroughPage,
} from "./sign-in.ts";
import { checkBeforeSignOut, signOut as signOutWith, type SignOutOptions } from "./sign-out.ts";

export type { AccountPart } from "./account-parts.ts";
export { AccountWork } from "./account-work.ts";
export { CALENDAR_DEFAULTS, type CalendarSettingKey } from "./calendar-settings.ts";
export { gateView, type GateState, type GateView } from "./gate.ts";
export type { SettingsMap } from "./settings.ts";
export {
  NOTHING_UNSENT,
  signOutWarning,
  type SignOutWarning,
  type Unsent,
} from "./sign-out-warning.ts";
export { displayName, profileName } from "./user.ts";

/**
 * Where the local copy, the outbox, the ink backup and the live hub register, to end with the
 * account's session.
 */
export const accountParts = new AccountParts(inDesktopHost() ? invoke : null);

let settings: AccountSettings | undefined;
const accountSettings = () => (settings ??= new AccountSettings(api()));

/** The account's settings, fetched once and shared. */
export const loadSettings = (): Promise<SettingsMap> => accountSettings().load();
/** Fetches the settings again. */
export const reloadSettings = (): Promise<SettingsMap> => accountSettings().reload();
export const saveSetting = (key: string, value: string): Promise<void> =>
  accountSettings().save(key, value);

let calendar: CalendarSettings | undefined;
export const calendarSettings = (): CalendarSettings =>
  (calendar ??= new CalendarSettings(accountSettings()));

export function signOut(options?: SignOutOptions): Promise<void> {
  return signOutWith(
    {
      kept: keptFiles(),
      parts: accountParts,
      endSession: () => authSession().signOutHere(),
      fade: fadeScreen,
      restart: () => window.location.replace("/"),
    },
    options,
  );
}

/** The settings dialog's check before signing out: the warning to confirm, or null. */
export const checkSignOut = () => checkBeforeSignOut(accountParts);

const PILL_STYLES = new Set(["off", "icon", "full"]);

function makeGate(): SessionGate {
  const client = authSession().client;
  const desktop = inDesktopHost();
  return new SessionGate({
    getSession: async () => (await client.getSession()).data.session,
    onSessionChange: (listener) => {
      client.onAuthStateChange((_event, session) => listener(session));
    },
    finishRedirect: desktop
      ? null
      : () =>
          finishPageRedirect(client, window.location, (href) =>
            window.history.replaceState(window.history.state, "", href),
          ),
    checkAccount: (signal) => api().getMe({ signal }),
    signOut: () => signOut({ reload: false }),
    endAccountWork: () => accountParts.end(),
    signIn: desktop
      ? () => signInThroughHost(client, invoke, currentTheme())
      : async () => {
          await signInThroughPage(client, `${window.location.origin}/`);
          // The page is on its way to the sign-in address.
          await new Promise(() => {});
        },
    cancelSignIn: desktop ? () => cancelSignIn(invoke) : async () => {},
    pill: desktop
      ? {
          shownStyle: async () => {
            const style = (await reloadSettings())["back_pill_style"] ?? "off";
            return PILL_STYLES.has(style) ? style : "off";
          },
          // A build without the pill has nothing to style.
          apply: (style) => ifAvailable(invoke("set_pill_style", { style })),
        }
      : null,
  });
}

let gate: SessionGate | undefined;

/** The main window's gate; started once by the page. */
export const sessionGate = (): SessionGate => (gate ??= makeGate());
