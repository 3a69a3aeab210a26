// Editors for tests: a note's schema on a detached element, loaded the way the note editor loads.

import { Editor, type AnyExtension } from "@tiptap/core";
import { htmlToLoad } from "./content.ts";
import { noteSchemaExtensions } from "./schema/note-schema.ts";
import { NOTE_PARSE_OPTIONS } from "./schema/parse-options.ts";

export function testEditor(html: string, extensions: AnyExtension[] = []): Editor {
  return new Editor({
    element: document.createElement("div"),
    extensions: [...noteSchemaExtensions(), ...extensions],
    content: htmlToLoad(html),
    parseOptions: NOTE_PARSE_OPTIONS,
  });
}
