// Settings › General: this device's preferences, and about this build.

import { useEffect, useState } from "react";
import { APP_VERSION, API_BASE, feedbackUrl } from "../../data/config.ts";
import { reloadSettings, saveSetting } from "../../data/session/index.ts";
import { ifAvailable, inDesktopHost, invoke } from "../../lib/host.ts";
import { openExternal } from "../../lib/open-external.ts";
import { currentTheme, setTheme, THEMES, type ThemeValue } from "../../lib/theme/index.ts";
import { readAutocorrect, setAutocorrect } from "../../lib/text-correction/index.ts";
import { PILL_ROW_LABEL } from "./settings-rows.ts";
import { SettingRow } from "./SettingRow.tsx";

const PILL_STYLES = [
  { value: "full", label: "Full button" },
  { value: "icon", label: "Icon only" },
  { value: "off", label: "Off" },
] as const;

function PillStyleRow() {
  // Read again each time the dialog opens: another device may have changed it.
  const [style, setStyle] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    reloadSettings().then(
      (settings) => live && setStyle(settings["back_pill_style"] ?? "off"),
      (error: unknown) => {
        console.warn("Could not read the back pill style:", error);
        if (live) setStyle("off");
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const choose = (value: string) => {
    setStyle(value);
    saveSetting("back_pill_style", value).catch((error: unknown) =>
      console.warn("Could not save the back pill style:", error),
    );
    ifAvailable(invoke("set_pill_style", { style: value })).catch((error: unknown) =>
      console.warn("Could not apply the back pill style:", error),
    );
  };

  return (
    <SettingRow
      id="pill"
      label={PILL_ROW_LABEL}
      hint="The floating pill shown when another app is focused"
      control="setting-pill"
    >
      <select
        id="setting-pill"
        className="settings-select"
        value={style ?? "off"}
        disabled={style === null}
        onChange={(event) => choose(event.target.value)}
      >
        {PILL_STYLES.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </SettingRow>
  );
}

export function GeneralSection({ onOpenGuide }: { onOpenGuide(): void }) {
  const [theme, setThemeShown] = useState<ThemeValue>(currentTheme);
  const [autocorrect, setAutocorrectShown] = useState(readAutocorrect);

  return (
    <>
      <div className="settings-group">
        <h3 className="settings-group__title">Preferences</h3>
        <SettingRow id="theme" label="Theme" control="setting-theme">
          <select
            id="setting-theme"
            className="settings-select"
            value={theme}
            onChange={(event) => {
              const value = event.target.value as ThemeValue;
              setThemeShown(value);
              setTheme(value);
            }}
          >
            {THEMES.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </SettingRow>
        <SettingRow
          id="autocorrect"
          label="Autocorrect"
          hint="Spell check, autocorrect and auto-capitalisation in every text field."
          control="setting-autocorrect"
        >
          <button
            id="setting-autocorrect"
            type="button"
            role="switch"
            className="settings-switch"
            aria-checked={autocorrect}
            onClick={() => {
              setAutocorrect(!autocorrect);
              setAutocorrectShown(!autocorrect);
            }}
          >
            <span className="settings-switch__knob" />
          </button>
        </SettingRow>
        {inDesktopHost() && <PillStyleRow />}
      </div>

      <div className="settings-group">
        <h3 className="settings-group__title">About</h3>
        <SettingRow id="version" label="Version">
          <span className="settings-row__value">{APP_VERSION}</span>
        </SettingRow>
        <SettingRow id="feedback" label="Feedback" hint="Report a problem or suggest an idea">
          <button
            type="button"
            className="button button--small"
            onClick={() =>
              openExternal(feedbackUrl(API_BASE, APP_VERSION)).catch((error: unknown) =>
                console.warn("Could not open the feedback page:", error),
              )
            }
          >
            Send
          </button>
        </SettingRow>
        <SettingRow id="guide" label="Trovek Guide" hint="The first-run guide, reopened">
          <button type="button" className="button button--small" onClick={onOpenGuide}>
            Open
          </button>
        </SettingRow>
      </div>
    </>
  );
}
