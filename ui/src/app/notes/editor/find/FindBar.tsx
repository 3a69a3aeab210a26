// The find bar above the sheet: the search field with its switches, and the replace row.

import type { Editor } from "@tiptap/core";
import { useEditorState } from "@tiptap/react";
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { findKey } from "./find-and-replace.ts";
import { isPlatformPattern } from "./matching.ts";
import "./find-bar.css";

interface FindBarProps {
  editor: Editor;
  showReplace: boolean;
  onShowReplace(show: boolean): void;
  onClose(): void;
  /** Changes each time the bar is asked for again, so its field takes the focus. */
  focusToken: number;
}

/** "i/n" for the current result, "0/0" for a term without matches, "Bad pattern" for a bad one. */
export function countLabel(term: string, useRegex: boolean, results: number, current: number) {
  if (term === "") return "";
  if (useRegex && !isPlatformPattern(term)) return "Bad pattern";
  return results === 0 ? "0/0" : `${current + 1}/${results}`;
}

function BarField(props: {
  label: string;
  value: string;
  onType(value: string): void;
  onKeyDown(event: KeyboardEvent): void;
  fieldRef?: RefObject<HTMLInputElement | null>;
}) {
  return (
    <input
      ref={props.fieldRef}
      className="find-bar-field"
      aria-label={props.label}
      placeholder={props.label}
      value={props.value}
      onChange={(event) => props.onType(event.target.value)}
      onKeyDown={props.onKeyDown}
    />
  );
}

export function FindBar({ editor, showReplace, onShowReplace, onClose, focusToken }: FindBarProps) {
  const find = useEditorState({ editor, selector: ({ editor: e }) => findKey.getState(e.state)! });
  const [term, setTerm] = useState(find.searchTerm);
  const [replacement, setReplacement] = useState(find.replaceTerm);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [focusToken]);

  const close = () => {
    editor.commands.clearSearch();
    onClose();
    editor.commands.focus();
  };

  const onFindKey = (event: KeyboardEvent) => {
    if (event.key === "Enter") {
      event.preventDefault();
      if (event.shiftKey) editor.commands.previousSearchResult();
      else editor.commands.nextSearchResult();
    } else if (event.key === "Escape") {
      event.preventDefault();
      close();
    }
  };

  const onReplaceKey = (event: KeyboardEvent) => {
    if (event.key === "Enter") {
      event.preventDefault();
      if (event.ctrlKey || event.metaKey) editor.commands.replaceAll();
      else editor.commands.replace();
    } else if (event.key === "Escape") {
      event.preventDefault();
      close();
    }
  };

  const label = countLabel(find.searchTerm, find.useRegex, find.results.length, find.current);
  // A switch shows its state; a plain button passes `pressed` as undefined.
  const barButton = (
    title: string,
    text: string,
    act: () => unknown,
    pressed?: boolean,
    disabled = false,
  ) => (
    <button
      type="button"
      className={pressed ? "find-bar-toggle find-bar-on" : "find-bar-toggle"}
      aria-label={title}
      aria-pressed={pressed}
      title={title}
      disabled={disabled}
      onClick={act}
    >
      {text}
    </button>
  );

  return (
    <div className="note-bar find-bar" role="search">
      <div className="find-bar-row">
        {barButton(showReplace ? "Hide replace" : "Show replace", showReplace ? "▾" : "▸", () =>
          onShowReplace(!showReplace),
        )}
        <BarField
          label="Find in note"
          value={term}
          onType={(value) => {
            setTerm(value);
            editor.commands.setSearchTerm(value);
          }}
          onKeyDown={onFindKey}
          fieldRef={field}
        />
        <span className="find-bar-count" aria-live="polite">
          {label}
        </span>
        {barButton(
          "Match case",
          "Aa",
          () => editor.commands.setCaseSensitive(!find.caseSensitive),
          find.caseSensitive,
        )}
        {barButton(
          find.useRegex ? "Whole word (unavailable in regex mode)" : "Whole word",
          "W",
          () => editor.commands.setWholeWord(!find.wholeWord),
          find.wholeWord,
          find.useRegex,
        )}
        {barButton(
          "Regular expression",
          ".*",
          () => editor.commands.setUseRegex(!find.useRegex),
          find.useRegex,
        )}
        {barButton("Previous match", "↑", () => editor.commands.previousSearchResult())}
        {barButton("Next match", "↓", () => editor.commands.nextSearchResult())}
        {barButton("Close search", "×", close)}
      </div>
      {showReplace && (
        <div className="find-bar-row find-bar-replace">
          <BarField
            label="Replace with"
            value={replacement}
            onType={(value) => {
              setReplacement(value);
              editor.commands.setReplaceTerm(value);
            }}
            onKeyDown={onReplaceKey}
          />
          <button
            type="button"
            className="find-bar-button"
            onClick={() => editor.commands.replace()}
          >
            Replace
          </button>
          <button
            type="button"
            className="find-bar-button"
            onClick={() => editor.commands.replaceAll()}
          >
            All
          </button>
        </div>
      )}
    </div>
  );
}
