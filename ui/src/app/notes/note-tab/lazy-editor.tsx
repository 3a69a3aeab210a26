// The note editor as its own chunk: TipTap and its extensions load with the first opened note.

import { lazy, type ComponentType } from "react";
import type { NoteEditorProps } from "../editor/editor-props.ts";

export const LazyNoteEditor = lazy<ComponentType<NoteEditorProps>>(async () => ({
  default: (await import("../editor/NoteEditor.tsx")).NoteEditor,
}));
