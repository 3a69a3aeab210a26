// Who is signed in, and the way to Settings (where signing out is).

import { Gear } from "../icons/icons.tsx";

export function AccountFooter(props: { name: string; compact: boolean; onOpenSettings(): void }) {
  return (
    <div className="sidebar__account">
      <span className="sidebar__avatar" aria-hidden="true">
        {[...props.name.trim()][0]?.toUpperCase() ?? "?"}
      </span>
      {!props.compact && <span className="sidebar__user-name">{props.name}</span>}
      <button
        id="open-settings"
        type="button"
        className="icon-button"
        aria-label="Settings"
        title="Settings (Ctrl+,)"
        onClick={props.onOpenSettings}
      >
        <Gear size={15} />
      </button>
    </div>
  );
}
