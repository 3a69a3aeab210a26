// Everything a note editor is made of: the schema and this app's behaviours.

import type { AnyExtension } from "@tiptap/core";
import { Arrows } from "./extensions/arrows.ts";
import { CaretAnchor } from "./extensions/caret-anchor.ts";
import { ClickToType } from "./extensions/click-to-type.ts";
import { CodeBlockNav } from "./extensions/code-block-nav.ts";
import { DrawnSelection } from "./extensions/drawn-selection.ts";
import { LineEndWord } from "./extensions/line-end-word.ts";
import { MarginClicks } from "./extensions/margin-clicks.ts";
import { NoteEnds } from "./extensions/note-ends.ts";
import { NoteTab } from "./extensions/note-tab.ts";
import { PasteLines } from "./extensions/paste-lines.ts";
import { RangeScroll } from "./extensions/range-scroll.ts";
import { ShiftEnter } from "./extensions/shift-enter.ts";
import { UpDownArrows } from "./extensions/up-down-arrows.ts";
import { FlatLists } from "./lists/flat-lists.ts";
import { ListIndent } from "./lists/list-indent.ts";
import { ListMarkerSize } from "./lists/list-marker-size.ts";
import { PastedHtml } from "./paste/pasted-html.ts";
import { noteSchemaExtensions } from "./schema/note-schema.ts";

/** The behaviours this app adds to the toolkit's editing, each its own extension. */
export function noteBehaviours(): AnyExtension[] {
  return [
    PastedHtml,
    CaretAnchor,
    NoteTab,
    ListIndent,
    ListMarkerSize,
    FlatLists,
    ShiftEnter,
    // Up at the start of a leading code block is code-block-nav's before it is a line move.
    UpDownArrows,
    CodeBlockNav,
    LineEndWord,
    // Of equal priority the later extension's handlers run first: a click below the text is
    // click-to-type's before it is a margin click.
    MarginClicks,
    ClickToType,
    Arrows,
    NoteEnds,
    PasteLines,
    RangeScroll,
    DrawnSelection,
  ];
}

export function noteExtensions(): AnyExtension[] {
  return [...noteSchemaExtensions(), ...noteBehaviours()];
}
