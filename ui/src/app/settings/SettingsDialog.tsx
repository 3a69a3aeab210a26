// The Settings dialog: the account, this device's preferences and the connections, by
// section, with a search over every row.

import type { User } from "@supabase/auth-js";
import { useEffect, useId, useMemo, useRef, useState, type ComponentType } from "react";
import { inDesktopHost } from "../../lib/host.ts";
import { Modal } from "../workspace/Modal.tsx";
import { Close, Person, Plug, Search, Sliders } from "../icons/icons.tsx";
import type { IconProps } from "../icons/icons.tsx";
import { AccountSection } from "./AccountSection.tsx";
import { ConnectionsSection } from "./ConnectionsSection.tsx";
import { GeneralSection } from "./GeneralSection.tsx";
import {
  SECTIONS,
  rowsFor,
  searchSettings,
  type SectionId,
  type SettingRow,
} from "./settings-rows.ts";
import "./settings.css";

const FADE_OUT_MS = 150;
const FLASH_MS = 1200;

const SECTION_ICONS: Record<SectionId, ComponentType<IconProps>> = {
  account: Person,
  general: Sliders,
  connections: Plug,
};

export interface SettingsDialogProps {
  user: User;
  onClose(): void;
  /** Closes the dialog and shows the guide, with a way back here. */
  onOpenGuide(): void;
  /** The section shown first; Account unless told. */
  section?: SectionId | undefined;
}

export function SettingsDialog({
  user,
  onClose,
  onOpenGuide,
  section: first,
}: SettingsDialogProps) {
  const titleId = useId();
  const rows = useMemo(() => rowsFor(inDesktopHost()), []);
  const [section, setSection] = useState<SectionId>(first ?? "account");
  const [query, setQuery] = useState("");
  const [highlighted, setHighlighted] = useState(0);
  const [closing, setClosing] = useState(false);
  // The row to bring into view once its section shows; the counter replays the same row.
  const [shown, setShown] = useState<{ id: string; times: number } | null>(null);
  const content = useRef<HTMLDivElement>(null);
  const results = searchSettings(rows, query);

  const close = () => {
    if (closing) return;
    setClosing(true);
    setTimeout(onClose, FADE_OUT_MS);
  };

  const open = (row: SettingRow) => {
    setSection(row.section);
    setQuery("");
    setShown((before) => ({ id: row.id, times: (before?.times ?? 0) + 1 }));
  };

  useEffect(() => {
    if (!shown) return;
    const row = content.current?.querySelector<HTMLElement>(
      `[data-setting="${CSS.escape(shown.id)}"]`,
    );
    if (!row) return;
    row.scrollIntoView({ block: "center", behavior: "smooth" });
    row.classList.remove("is-flashing");
    // A reflow between taking the class off and putting it back restarts the animation.
    void row.offsetWidth;
    row.classList.add("is-flashing");
    const timer = setTimeout(() => row.classList.remove("is-flashing"), FLASH_MS);
    return () => clearTimeout(timer);
  }, [shown]);

  const onSearchKey = (event: React.KeyboardEvent) => {
    if (!results || results.length === 0) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setHighlighted((at) => Math.min(at + 1, results.length - 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setHighlighted((at) => Math.max(at - 1, 0));
    } else if (event.key === "Enter") {
      event.preventDefault();
      const row = results[Math.min(highlighted, results.length - 1)];
      if (row) open(row);
    }
  };

  const label = SECTIONS.find((each) => each.id === section)?.label ?? "";

  return (
    <Modal
      onClose={close}
      scrimClassName={closing ? "settings-scrim is-closing" : "settings-scrim"}
      className="settings"
      aria-labelledby={titleId}
    >
      <aside className="settings__nav">
        <h2 className="settings__heading">Settings</h2>
        <label className="settings__search">
          <Search size={14} />
          <input
            type="search"
            placeholder="Search settings"
            aria-label="Search settings"
            autoFocus
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setHighlighted(0);
            }}
            onKeyDown={onSearchKey}
          />
        </label>
        {results === null ? (
          <ul className="settings__sections">
            {SECTIONS.map(({ id, label: name }) => {
              const Icon = SECTION_ICONS[id];
              return (
                <li key={id}>
                  <button
                    type="button"
                    className="settings__section"
                    aria-current={id === section ? "page" : undefined}
                    onClick={() => setSection(id)}
                  >
                    <Icon size={15} />
                    {name}
                  </button>
                </li>
              );
            })}
          </ul>
        ) : results.length === 0 ? (
          <p className="settings__none">No matching settings</p>
        ) : (
          <ul className="settings__results" role="listbox" aria-label="Matching settings">
            {results.map((row, at) => (
              <li
                key={`${row.id}:${row.label}`}
                role="option"
                aria-selected={at === highlighted}
                className="settings__result"
                onPointerEnter={() => setHighlighted(at)}
                onClick={() => open(row)}
              >
                <span className="settings__result-label">{row.label}</span>
                <span className="settings__result-hint">{row.hint}</span>
              </li>
            ))}
          </ul>
        )}
      </aside>
      <section className="settings__main">
        <header className="settings__header">
          <h2 id={titleId} className="settings__title">
            {label}
          </h2>
          <button
            type="button"
            className="icon-button"
            aria-label="Close settings"
            title="Close settings"
            onClick={close}
          >
            <Close size={16} />
          </button>
        </header>
        <div ref={content} className="settings__content" data-section={section}>
          {section === "account" && <AccountSection user={user} />}
          {section === "general" && <GeneralSection onOpenGuide={onOpenGuide} />}
          {section === "connections" && <ConnectionsSection />}
        </div>
      </section>
    </Modal>
  );
}
