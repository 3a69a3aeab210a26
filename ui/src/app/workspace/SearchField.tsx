// The search box of a tab's toolbar: Escape or the clear button empties it.

import { Close, Search } from "../icons/icons.tsx";

export interface SearchFieldProps {
  /** Placeholder and accessible name. */
  label: string;
  value: string;
  onChange(value: string): void;
  className: string;
}

export function SearchField({ label, value, onChange, className }: SearchFieldProps) {
  return (
    <label className={`search-field ${className}`}>
      <Search size={14} />
      <input
        type="search"
        placeholder={label}
        aria-label={label}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Escape" && value !== "") {
            event.stopPropagation();
            onChange("");
          }
        }}
      />
      {value !== "" && (
        <button
          type="button"
          className="icon-button"
          aria-label="Clear search"
          onClick={() => onChange("")}
        >
          <Close size={12} />
        </button>
      )}
    </label>
  );
}
