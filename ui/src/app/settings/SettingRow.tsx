// One row of the settings dialog: what the search scrolls to by its `data-setting`.

import type { ReactNode } from "react";

export function SettingRow(props: {
  id: string;
  label: string;
  hint?: ReactNode;
  /** The control's id, so the label names it. */
  control?: string;
  icon?: ReactNode;
  /** The icon is dimmed: the thing it stands for is not there. */
  dim?: boolean;
  children?: ReactNode;
}) {
  return (
    <div className="settings-row" data-setting={props.id}>
      {props.icon && (
        <span
          className={props.dim ? "settings-row__icon is-dim" : "settings-row__icon"}
          aria-hidden="true"
        >
          {props.icon}
        </span>
      )}
      <span className="settings-row__text">
        {props.control ? (
          <label className="settings-row__label" htmlFor={props.control}>
            {props.label}
          </label>
        ) : (
          <span className="settings-row__label">{props.label}</span>
        )}
        {props.hint && <span className="settings-row__hint">{props.hint}</span>}
      </span>
      {props.children}
    </div>
  );
}
