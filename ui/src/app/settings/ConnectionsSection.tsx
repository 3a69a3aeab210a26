// Settings › Connections: outside accounts (Google Drive) and the browser extension.

import { useCallback, useEffect, useRef, useState } from "react";
import { api, ApiError, statusOf } from "../../data/api/index.ts";
import { EXTENSION_STORE_URL } from "../../data/config.ts";
import { inDesktopHost } from "../../lib/host.ts";
import { openExternal } from "../../lib/open-external.ts";
import { currentTheme } from "../../lib/theme/index.ts";
import { Check, Drive, Puzzle } from "../icons/icons.tsx";
import { ConfirmDialog } from "../workspace/Dialog.tsx";
import {
  connectInPopup,
  readStatuses,
  waitForConnected,
  type ProviderStatus,
} from "./connections.ts";
import type { ExtensionStatus } from "../../data/relay/requests.ts";
import { useExtensionStatus } from "./extension-status.ts";
import { SettingRow } from "./SettingRow.tsx";
import { INTEGRATIONS, type Integration } from "./settings-rows.ts";

const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

// The service's own words where it gave them ("Google Drive isn't set up on this server.").
function messageOf(error: unknown): string {
  if (error instanceof ApiError && error.detail) return error.detail;
  return statusOf(error) === undefined
    ? "The service couldn't be reached. Try again in a moment."
    : "That didn't work. Try again in a moment.";
}

function ExternalSources() {
  const [statuses, setStatuses] = useState<Record<string, ProviderStatus> | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<string | null>(null);
  const [asking, setAsking] = useState<Integration | null>(null);
  const gone = useRef(false);

  const refresh = useCallback(async () => {
    const read = await readStatuses(
      api(),
      INTEGRATIONS.map((integration) => integration.id),
    );
    if (!gone.current) setStatuses(read);
  }, []);

  useEffect(() => {
    gone.current = false;
    void refresh();
    return () => {
      gone.current = true;
    };
  }, [refresh]);

  const connect = async ({ id }: Integration) => {
    setBusy(id);
    setErrors(({ [id]: _, ...rest }) => rest);
    try {
      const { url } = await api().getProviderConnectUrl(id, currentTheme());
      if (inDesktopHost()) {
        await openExternal(url);
        if (await waitForConnected(api(), id, sleep, () => gone.current)) await refresh();
      } else {
        const finished = connectInPopup(url, id);
        if (finished) {
          await finished;
          await refresh();
        } else if (!gone.current) {
          setErrors((before) => ({
            ...before,
            [id]: "The browser blocked the window. Allow pop-ups.",
          }));
        }
      }
    } catch (error) {
      console.warn(`Could not connect ${id}:`, error);
      if (!gone.current) setErrors((before) => ({ ...before, [id]: messageOf(error) }));
    } finally {
      if (!gone.current) setBusy(null);
    }
  };

  const disconnect = async ({ id }: Integration) => {
    setAsking(null);
    setBusy(id);
    try {
      await api().disconnectProvider(id);
    } catch (error) {
      console.warn(`Could not disconnect ${id}:`, error);
      if (!gone.current) setErrors((before) => ({ ...before, [id]: messageOf(error) }));
    }
    await refresh();
    if (!gone.current) setBusy(null);
  };

  return (
    <div className="settings-group">
      <h3 className="settings-group__title">External sources</h3>
      {INTEGRATIONS.map((integration) => {
        const status = statuses?.[integration.id];
        const error = errors[integration.id];
        return (
          <SettingRow
            key={integration.id}
            id={integration.id}
            label={integration.label}
            hint={
              status?.connected ? (
                <span className="settings-status settings-status--good">
                  <Check size={12} />
                  {status.username || "Connected"}
                </span>
              ) : status ? (
                <span
                  className={error ? "settings-status settings-status--error" : "settings-status"}
                >
                  {error ?? "Not connected"}
                </span>
              ) : (
                "Checking…"
              )
            }
            icon={<Drive size={18} />}
          >
            {status && (
              <button
                type="button"
                className="button button--small"
                disabled={busy === integration.id}
                onClick={() =>
                  status.connected ? setAsking(integration) : void connect(integration)
                }
              >
                {status.connected ? "Disconnect" : "Connect"}
              </button>
            )}
          </SettingRow>
        );
      })}
      {asking && (
        <ConfirmDialog
          title={`Disconnect ${asking.label}?`}
          confirm="Disconnect"
          onConfirm={() => void disconnect(asking)}
          onCancel={() => setAsking(null)}
        />
      )}
    </div>
  );
}

const EXTENSION_HINTS: Record<ExtensionStatus, string> = {
  connected: "Installed and connected",
  missing: "Not installed, or Chrome is closed",
  unknown: "Install status is only detectable in the desktop app",
};

function BrowserExtension() {
  const [checks, setChecks] = useState(0);
  const status = useExtensionStatus(checks);

  return (
    <div className="settings-group">
      <h3 className="settings-group__title">Browser extension</h3>
      <p className="settings-group__note">
        Saves the current tab, or a whole window, into a Space. It’s also what reopens a saved
        window as one grouped window instead of loose tabs.
        {status === "missing" &&
          " Already installed? Chrome needs to be running for Trovek to reach it."}
      </p>
      <SettingRow
        id="chrome"
        label="Trovek for Chrome"
        hint={
          status ? (
            <span
              className={
                status === "connected" ? "settings-status settings-status--good" : "settings-status"
              }
            >
              {status === "connected" && <Check size={12} />}
              {EXTENSION_HINTS[status]}
            </span>
          ) : (
            "Checking…"
          )
        }
        icon={<Puzzle size={18} />}
        dim={status !== "connected"}
      >
        {status && status !== "connected" && (
          <button
            type="button"
            className="button button--small"
            onClick={() => {
              openExternal(EXTENSION_STORE_URL).catch((error: unknown) =>
                console.warn("Could not open the extension's store page:", error),
              );
              setChecks((count) => count + 1);
            }}
          >
            Install
          </button>
        )}
      </SettingRow>
    </div>
  );
}

export function ConnectionsSection() {
  return (
    <>
      <ExternalSources />
      <BrowserExtension />
    </>
  );
}
