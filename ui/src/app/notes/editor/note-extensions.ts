// Everything a note editor is made of: the schema and this app's behaviours.

import type { AnyExtension } from "@tiptap/core";
import { PastedHtml } from "./paste/pasted-html.ts";
import { noteSchemaExtensions } from "./schema/note-schema.ts";

export function noteExtensions(): AnyExtension[] {
  return [...noteSchemaExtensions(), PastedHtml];
}
