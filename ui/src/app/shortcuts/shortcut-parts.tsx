// The pieces of the Shortcuts tab: a fold's caret, a tab's row, the typed-link and name forms,
// the nudge about the extension and the note about Tab Jumps.

import { useEffect, useState } from "react";
import { EXTENSION_STORE_URL } from "../../data/config.ts";
import { dismissNudge } from "../../data/relay/separately.ts";
import { openExternal } from "../../lib/open-external.ts";
import { CaretRight, Check, CopyLink, Globe, Trash } from "../icons/icons.tsx";
import { AboutButton } from "../workspace/AboutButton.tsx";
import { faviconUrl, type ShortcutItem } from "./shortcuts-config.ts";

const COPIED_MS = 1_600;

function openLink(url: string): void {
  openExternal(url).catch((error: unknown) => console.warn("Could not open the link:", error));
}

/** The site's own icon, or a globe when it has none or is not on the web. */
function SiteIcon({ url }: { url: string }) {
  const source = faviconUrl(url);
  const [failed, setFailed] = useState(false);
  if (source === null || failed) return <Globe size={16} className="shortcuts-item__globe" />;
  return (
    <img
      className="shortcuts-item__icon"
      src={source}
      alt=""
      width={16}
      height={16}
      loading="lazy"
      referrerPolicy="no-referrer"
      onError={() => setFailed(true)}
    />
  );
}

/**
 * The caret of a window or group. A click on it is the head's, which folds; being a button, it
 * lets the keyboard fold too.
 */
export function FoldButton({
  open,
  what,
  size,
}: {
  open: boolean;
  what: "window" | "group";
  size: number;
}) {
  return (
    <button
      type="button"
      className="icon-button shortcuts-fold"
      aria-expanded={open}
      aria-label={open ? `Collapse ${what}` : `Expand ${what}`}
    >
      <CaretRight size={size} />
    </button>
  );
}

export function ItemRow({ item, onRemove }: { item: ShortcutItem; onRemove(): void }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => {
    navigator.clipboard.writeText(item.url).then(
      () => setCopied(true),
      (error: unknown) => console.warn("Could not copy the link:", error),
    );
  };
  return (
    <li className="shortcuts-item" data-item={item.id}>
      <button
        type="button"
        className="shortcuts-item__open"
        title={item.url}
        onClick={() => openLink(item.url)}
      >
        <SiteIcon key={item.url} url={item.url} />
        <span className="shortcuts-item__title">{item.title}</span>
      </button>
      <span className="shortcuts-item__actions">
        <button type="button" className="icon-button" aria-label="Copy link" onClick={copy}>
          {copied ? <Check size={14} className="shortcuts-copied" /> : <CopyLink size={14} />}
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label="Remove shortcut"
          onClick={onRemove}
        >
          <Trash size={14} />
        </button>
      </span>
    </li>
  );
}

/**
 * The typed link of "Add Tab": Enter adds and clears it for the next; Escape closes it, as does
 * opening another form.
 */
export function AddItemField({
  onAdd,
  onClose,
}: {
  /** Answers why the link was refused, or null when it was taken (or was blank). */
  onAdd(text: string): string | null;
  onClose(): void;
}) {
  const [text, setText] = useState("");
  const [refusal, setRefusal] = useState<string | null>(null);
  return (
    <div className="shortcuts-add-item">
      <input
        className="text-input"
        aria-label="Link"
        placeholder="Paste a link..."
        autoFocus
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          setRefusal(null);
        }}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.stopPropagation();
            onClose();
          } else if (event.key === "Enter") {
            const refused = onAdd(text);
            setRefusal(refused);
            if (refused === null) setText("");
          }
        }}
      />
      {refusal && (
        <p className="shortcuts-add-item__refusal" role="alert">
          {refusal}
        </p>
      )}
    </div>
  );
}

/** "Add group" and "Add window": a name with its add and cancel buttons. */
export function AddNamedForm({
  label,
  action,
  allowBlank,
  onAdd,
  onCancel,
}: {
  label: string;
  action: string;
  allowBlank: boolean;
  onAdd(name: string): void;
  onCancel(): void;
}) {
  const [name, setName] = useState("");
  const ready = allowBlank || name.trim() !== "";
  return (
    <form
      className="shortcuts-add-named"
      onSubmit={(event) => {
        event.preventDefault();
        if (ready) onAdd(name);
      }}
    >
      <input
        className="text-input"
        aria-label={label}
        placeholder={label}
        autoFocus
        value={name}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.stopPropagation();
          onCancel();
        }}
      />
      <button type="submit" className="button button--primary button--small" disabled={!ready}>
        {action}
      </button>
      <button type="button" className="button button--quiet button--small" onClick={onCancel}>
        Cancel
      </button>
    </form>
  );
}

/** Shown after tabs opened one by one because the extension did not take them. */
export function ExtensionNudge({ count, onHide }: { count: number; onHide(): void }) {
  return (
    <div className="shortcuts-nudge" role="status">
      <p>
        <strong>
          Opened {count} {count === 1 ? "tab" : "tabs"} separately.
        </strong>{" "}
        The Trovek extension reopens a saved window as one grouped window.
      </p>
      <div className="shortcuts-nudge__buttons">
        <button
          type="button"
          className="button button--primary button--small"
          onClick={() => {
            openLink(EXTENSION_STORE_URL);
            onHide();
          }}
        >
          Install
        </button>
        <button type="button" className="button button--quiet button--small" onClick={onHide}>
          Not now
        </button>
        <button
          type="button"
          className="button button--quiet button--small"
          onClick={() => {
            dismissNudge();
            onHide();
          }}
        >
          Don’t show again
        </button>
      </div>
    </div>
  );
}

/** The "Tab Jumps" heading with its warning about the groups the extension opens. */
export function TabJumpsHeading() {
  return (
    <h2 className="shortcuts-heading">
      Tab Jumps
      <AboutButton
        label="About Tab Jumps"
        className="shortcuts-heading__warning"
        popoverClassName="shortcuts-warning"
      >
        <p>
          Tab groups opened or created through Trovek are temporary. For a permanent, pinnable
          group, make it in Chrome instead.
        </p>
        <p>
          Closing a window you opened through Trovek may flash a window on screen for a moment. That
          is Trovek clearing the group so Chrome doesn't pin it to your bookmarks bar, don't worry
          nothing is wrong.
        </p>
      </AboutButton>
    </h2>
  );
}
